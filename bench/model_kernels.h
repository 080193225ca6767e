// The models alone, timed by bench_coding.cpp: every model of the table runs
// its own encode_file and decode_file with a stand-in for the coder that does
// almost nothing, so that a program's figure can be set beside its model's
// share and its coder's (coder_kernels.h).
//
//  * encode: the coder only folds each step into one word, three operations
//    per step. What remains is the model's work per byte: its sums, its updates
//    and their dependences from one byte to the next. In a program this work
//    runs beside the coder's chain, which needs nothing of it but cum and
//    freq, so the program takes at least the longer of the two.
//  * decode: the coder replays the targets of a real decoding of the same
//    source, each one formed from the step before it: target = the previous
//    step's cum + freq + a recorded offset, two additions. The model's search
//    from a target to the byte's interval, and the updates that come before
//    the next search can start, are then the whole chain of the loop. In a
//    program the coder's chain from (cum, freq) to the next target comes on
//    top of the search's: a decoder takes at most about the sum of the two,
//    and less where the model's figure is not all chain from the target
//    (see decode ahead).
//  * decode, targets ahead: the same targets, read from the list with no
//    dependence on the step before. What remains is the search's throughput,
//    or a chain of the model's own from one byte's updates to the next
//    byte's search. Where it is close to the chained figure, the target is
//    not what the search waits for.
//
// Each model is compiled in a unit of its own (model_kernel.cpp, once per
// model of the table), as the programs are (bench_program.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "CODER/coder.h"

namespace model_kernels {

struct step {
    uint32_t cum, freq, total;
};

// The stand-ins' process-wide state, set up outside the timed call like the
// memory streams, and loaded or stored by the stand-ins only at the start
// and the end of a call.
inline std::vector<step>* recording = nullptr;  // where recorder appends
inline const uint32_t* replay = nullptr;        // replayer's offsets, one per step
inline uint32_t folded = 0;                     // folder's result, stored at coder_flush

// Records the steps of an encoding.
struct recorder {
    static constexpr const char* component = "model_kernels::recorder";
    void coder_init_enc() {}
    void coder_encode(uint32_t cum, uint32_t freq, uint32_t total) { recording->push_back({cum, freq, total}); }
    void coder_flush() {}
    void coder_init_dec() {}
    uint32_t coder_target(uint32_t) { return 0; }
    void coder_decode(uint32_t, uint32_t, uint32_t) {}
};

// The encoder's stand-in: a fold of each step into a word that the compiler
// must keep, so that the model's sums cannot be dropped.
struct folder {
    static constexpr const char* component = "model_kernels::folder";
    uint32_t fold = 0;
    void coder_init_enc() { fold = 0; }
    KELVORO_STEP void coder_encode(uint32_t cum, uint32_t freq, uint32_t total) { fold += cum ^ freq ^ total; }
    void coder_flush() { folded = fold; }
    void coder_init_dec() {}
    uint32_t coder_target(uint32_t) { return 0; }
    void coder_decode(uint32_t, uint32_t, uint32_t) {}
};

// The decoder's stand-in. Chained, each target is the previous step's cum +
// freq plus the next offset, which for a model that finds the recorded steps
// gives the recorded targets: the model's search and the updates it waits
// for form the loop's chain. Unchained, the targets are read as recorded, so
// that nothing of one byte's search waits for the one before, except through
// the model's own state: its throughput, or a chain of its own through its
// tables. A model that strays gets other targets, or makes other steps, and
// its output then differs from the source.
template <bool chained>
struct replayer {
    static constexpr const char* component = "model_kernels::replayer";
    const uint32_t* next = nullptr;
    uint32_t last = 0;
    void coder_init_enc() {}
    void coder_encode(uint32_t, uint32_t, uint32_t) {}
    void coder_flush() {}
    void coder_init_dec()
    {
        next = replay;
        last = 0;
    }
    KELVORO_STEP uint32_t coder_target(uint32_t) { return chained ? last + *next++ : *next++; }
    KELVORO_STEP void coder_decode(uint32_t cum, uint32_t freq, uint32_t)
    {
        if constexpr (chained)
            last = cum + freq;
    }
};

static_assert(range_coder<recorder> && range_coder<folder> && range_coder<replayer<true>>);

// The offsets that make replayer<chained> give, for each step, a target
// inside its interval (its cum + freq / 2, in its middle as a coder's target
// lies on average).
inline std::vector<uint32_t> replay_offsets(std::span<const step> steps, bool chained)
{
    std::vector<uint32_t> offsets;
    offsets.reserve(steps.size());
    uint32_t last = 0;
    for (const step& s : steps) {
        offsets.push_back(s.cum + s.freq / 2 - (chained ? last : 0));
        last = s.cum + s.freq;
    }
    return offsets;
}

// One model of the table: its encode_file and decode_file with each
// stand-in. They work on the memory streams as the programs' do.
struct kernel {
    const char* model;
    void (*record)();  // encode_file<recorder>
    void (*encode)();  // encode_file<folder>
    void (*decode)();  // decode_file<replayer<true>>
    void (*decode_ahead)();  // decode_file<replayer<false>>
};

}  // namespace model_kernels
