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

// One program on one file, run by rounds: each round compresses the source
// once with "/r SOURCE PACKED" and restores it once with "d /r PACKED
// RESTORED", inside `work` (an empty directory that receives "rkgraph.tim"
// and every file the program writes; emptied again after the round). The
// source is reached through a link in `work`, so that whatever its name the
// program sees a plain relative one. The caller interleaves the rounds of
// all its pairs, so that the runs of one program lie far apart in time: a
// spell in which the processor runs slower (on a shared or virtual machine
// such spells last a tenth of a second or more) then spoils one run of many
// pairs, not every run of one, and the fewest cycles stay the program's own.
//
// The first fault ends the pair, and it takes no further rounds: a non-zero
// exit status, a run that takes longer than `timeout_seconds` (it is then
// killed), a missing cycle count, a compressed file that lacks the length
// header or differs from the first round's, or a restored file that differs
// from the source.
class pair_runs {
public:
    pair_runs(const source_file& source, const std::string& program, const fs::path& program_path);

    // Round `round` (0 for the first); nothing once the pair has failed.
    void run(int round, double timeout_seconds, const fs::path& work);

    bool failed() const { return m_.result != check::ok; }
    const measurement& result() const { return m_; }

private:
    void encode(int round, double timeout_seconds, const fs::path& work);
    void decode(double timeout_seconds, const fs::path& work);
    void fail(check result, const std::string& what);

    measurement m_;
    fs::path source_path_;
    fs::path program_path_;
    fingerprint first_;  // the first round's compressed file
};

}  // namespace compare
