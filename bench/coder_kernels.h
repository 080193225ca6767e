// The coders alone, timed by bench_coding.cpp: every coder of the suite
// codes a fixed list of steps, those that o0c_vs4 passes for a source, from
// an array and with no model work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace coder_kernels {

struct kernel {
    const char* coder;
    bool (*encode)();  // codes the steps into a stream; true
    bool (*decode)();  // decodes that stream; false if a target fell outside its step
};

extern const kernel kernels[3];

// Records the steps for `source` and prepares every coder's stream of them.
void prepare(const std::vector<uint8_t>& source);

// The number of steps prepared.
size_t steps();

}  // namespace coder_kernels
