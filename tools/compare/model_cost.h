// The model's own cost: the ideal code length of its adaptive probabilities,
// sum over every coding step it makes (escape steps included) of
// log2(total / freq) bits. It depends on the model alone, not on the coder,
// and is taken through the model's own encoding loop, so that it covers
// exactly the steps that the programs code. A compressed size less the
// 4-byte header and this cost is what the coder's integer arithmetic adds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "CODER/coder.h"

namespace compare {

struct model_cost {
    double bits = 0;     // the ideal code length
    uint64_t steps = 0;  // the coding steps it sums over
};

// A coder that codes nothing: every encoding step adds its ideal length to
// the process-wide tally. Models create their coder inside their loop, so
// the tally lives outside it; one cost is taken at a time.
struct cost_coder {
    static constexpr const char* component = "CODER/cost";
    static inline model_cost tally;

    // log2(x) for every total and freq the contract allows.
    static const double* log2_table();

    void coder_init_enc() { tally = {}; }
    void coder_encode(uint32_t cum, uint32_t freq, uint32_t total)
    {
        coder_check_step(cum, freq, total);
        const double* log2 = log2_table();
        tally.bits += log2[total] - log2[freq];
        ++tally.steps;
    }
    void coder_flush() {}
    // Decoding has no ideal length to sum: nothing decodes with this coder.
    void coder_init_dec() {}
    uint32_t coder_target(uint32_t) { return 0; }
    void coder_decode(uint32_t, uint32_t, uint32_t) {}
};
static_assert(range_coder<cost_coder>);

// The cost of `model` (a model of the build's table, e.g. "o0c_v0") on
// `data`; nothing for a model the table does not have. Points the memory
// streams at `data` while it runs.
std::optional<model_cost> cost_of(const std::string& model, std::span<const uint8_t> data);

}  // namespace compare
