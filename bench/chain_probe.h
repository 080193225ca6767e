// The chain probe, timed by bench_coding.cpp: each program's decoder with a
// delay of D cycles added to its loop-carried chain, to tell whether its
// time per byte is that chain or something else (throughput, ports, memory).
//
// Every decoder's step runs target -> the model's search -> cum, freq -> the
// coder's update -> the next target. delayed<Coder, D> returns the wrapped
// coder's target only after D dependent one-cycle integer additions of zero,
// so the delay lies on that chain whatever the model. If the decoder's loop
// runs at the length of this chain, its time grows by D cycles per byte; if
// something else bounds it, the out-of-order core overlaps the delay with
// the rest and the time grows by less, down to nothing.
//
// An encoder has no such probe: its steps take cum and freq from the model's
// counts, which do not wait for the coder, and its chain runs through the
// coder's state (range, low) alone, where nothing of the interface can add a
// delay without adding it to the coder's own arithmetic.
//
// Each program's probes are compiled in a unit of their own (chain_probe.cpp,
// once per row of the table, with the program's definitions and options), as
// the programs are (bench_program.h), so that with D = 0 the loop is the
// program's (but see delayed<Coder, 0>).
#pragma once

#include <cstdint>

#include "CODER/coder.h"

namespace chain_probe {

// The additions are inline assembly, which the compiler can neither fold nor
// drop: it does not know that they add zero.
#if defined(__x86_64__) && defined(__GNUC__)
#define KELVORO_HAVE_DELAY 1
inline constexpr bool available = true;
#else
inline constexpr bool available = false;
#endif

// The delay of the probe, in cycles added to the chain.
inline constexpr int delay = 8;

// A range coder (CODER/coder.h) that is Coder, with D dependent additions of
// zero after each target. Derived, not holding Coder as a member, so that
// the object is laid out as Coder's and the other five operations (and a
// declared long_step, see o0c_v1) are Coder's own.
template <range_coder Coder, int D>
struct delayed : Coder {
    static_assert(D > 0 && available, "the delay needs x86-64 inline assembly");

#ifdef KELVORO_HAVE_DELAY
    KELVORO_STEP uint32_t coder_target(uint32_t total)
    {
        // 64 bits wide, and known below 2^32 after the additions, so that a
        // model indexing with the target needs no zero extension of their
        // result, an instruction more on the chain. An immediate zero takes
        // no register, so that the loop keeps the registers it has with
        // D = 0; each addition waits for the one before.
        uint64_t t = Coder::coder_target(total);
        asm(".rept %c[d]\n\taddl $0, %k[t]\n\t.endr" : [t] "+r"(t) : [d] "i"(D) : "cc");
        if (t > 0xFFFFFFFF)
            __builtin_unreachable();
        return static_cast<uint32_t>(t);
    }
#endif
};

// With D = 0, Coder's six operations as they are. Even a coder_target that
// only returns Coder's made g++ 12 allocate the registers of some decoding
// loops differently from the program's (o0c_vs4-shindler); a wrapper that
// declares nothing leaves most loops as the program's, instruction for
// instruction, and the rest (o0c_v1's) differing in the order of a few.
template <range_coder Coder>
struct delayed<Coder, 0> : Coder {};

#ifdef KELVORO_HAVE_DELAY
// The delay alone: n times the D additions of delayed<Coder, D>, one chain.
// Its time per addition is what one cycle of the core costs in cycles of the
// time-stamp counter, by which the probe's growth is measured.
template <int D>
[[gnu::noinline]] uint32_t delay_alone(uint32_t t, uint64_t n)
{
    for (uint64_t i = 0; i < n; ++i)
        asm(".rept %c[d]\n\taddl $0, %k[t]\n\t.endr" : [t] "+r"(t) : [d] "i"(D) : "cc");
    return t;
}
#endif

// One program of the table: its model's decode_file over delayed<Coder, 0>
// and delayed<Coder, delay>; the second is null where the probe is absent.
struct probe {
    const char* name;
    void (*decode_plain)();
    void (*decode_delayed)();
};

}  // namespace chain_probe
