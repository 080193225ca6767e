// The processor the cycles were counted on, named as precisely as cycle
// figures need: the brand name alone covers processors of different
// microarchitectures, the family and model numbers tell them apart.
#pragma once

#include <optional>
#include <string>

namespace compare {

struct machine_info {
    std::string model_name;      // e.g. "AMD EPYC 7B13"; empty when unknown
    std::optional<int> family;   // "cpu family", as lscpu shows it
    std::optional<int> model;    // "model", as lscpu shows it

    // "AMD EPYC 7B13 (family 25, model 1)", or as much of it as is known.
    std::string description() const;
};

// The first processor of a /proc/cpuinfo text.
machine_info parse_cpuinfo(const std::string& text);

// This machine's processor.
machine_info this_machine();

}  // namespace compare
