// One program on one file: encode and decode it as a user would, several
// times, check the restored file and collect the cycle counts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/compare/corpus.h"

namespace compare {

enum class check { ok, mismatch, failed };

struct measurement {
    std::string file;
    std::string program;
    check result = check::ok;
    std::string message;  // what went wrong, when it did
    uint64_t source_bytes = 0;
    double bound_bits = 0;
    bool encoded = false;       // compressed_bytes and encode_cycles are known
    uint64_t compressed_bytes = 0;  // the whole compressed file, header included
    std::vector<uint64_t> encode_cycles;  // one per run
    std::vector<uint64_t> decode_cycles;  // one per run, complete only when result is ok
};

// Runs `program` `runs` times with "/r SOURCE PACKED" and `runs` times with
// "d /r PACKED RESTORED", all inside `work` (an empty directory that receives
// "rkgraph.tim" and every file the program writes; emptied again on return).
// The source is reached through a link in `work`, so that whatever its name
// the program sees a plain relative one. Stops at the first fault: a non-zero
// exit status, a run that takes longer than `timeout_seconds` (it is then
// killed), a missing cycle count, a compressed file that changes between
// runs or lacks the length header, or a restored file that differs.
measurement measure(const source_file& source, const std::string& program,
                    const fs::path& program_path, int runs, double timeout_seconds,
                    const fs::path& work);

}  // namespace compare
