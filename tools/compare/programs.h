// The programs that kelvoro-compare knows: the suite's, one per row of the
// build's table (a model composed with a coder), and the reference coders
// built beside them, which run the same driver around a library's coder.
#pragma once

#include <string>
#include <vector>

namespace compare {

struct program_info {
    std::string name;
    std::string model;  // e.g. "o0c_v0"; empty for a reference program
    std::string coder;  // e.g. "cld-a"; empty for a reference program
    std::string label;  // what a reference program codes with; empty for the suite's
    bool reference = false;
};

// The suite's programs in the order of the build's table, then the
// reference programs in the order of theirs.
const std::vector<program_info>& known_programs();

// The component's name without its directory: "MODEL/o0c_v0" gives "o0c_v0".
std::string component_name(const std::string& component);

}  // namespace compare
