// The interface between a frequency model and a range coder.
//
// A model describes each coding step as an interval [cum, cum + freq) of a
// total, and a coder turns the sequence of steps into a stream and back:
//
//   encoding:  coder_init_enc(); coder_encode(cum, freq, total)...; coder_flush();
//   decoding:  coder_init_dec(); { v = coder_target(total);
//                                  coder_decode(cum, freq, total); }...
//
// Contract that every model keeps and every coder relies on:
//   1. freq >= 1 and cum + freq <= total, with 1 <= total <= 65536;
//   2. each coder_target is followed at once by one coder_decode with the same
//      total, the interval being the one that contains v;
//   3. decoding makes exactly the steps that encoding made, in the same order.
// On a stream written by the same build 0 <= v < total; on a damaged stream v
// may be anything, and the model must still index only inside its tables.
//
// A coder is one small object holding its state; its six operations are
// inline, so a model's loop and the coder's arithmetic compile into one
// routine with no call per symbol. Models are templates over the coder type.
#pragma once

// The per-step operations of coders and models are always expanded into the
// coding loop, also where a binary instantiates many loops in one unit (the
// benchmark, the tests) and the compiler would otherwise call them out of
// line, a call per symbol with the coder's state in memory.
#if defined(__GNUC__)
#define KELVORO_STEP [[gnu::always_inline]] inline
#else
#define KELVORO_STEP inline
#endif

#include <cassert>
#include <concepts>
#include <cstdint>

template <class C>
concept range_coder = requires(C c, uint32_t x) {
    { C::component } -> std::convertible_to<const char*>;
    c.coder_init_enc();
    c.coder_encode(x, x, x);
    c.coder_flush();
    c.coder_init_dec();
    { c.coder_target(x) } -> std::same_as<uint32_t>;
    c.coder_decode(x, x, x);
};

// The argument contract, checked in builds with assertions.
inline void coder_check_step(uint32_t cum, uint32_t freq, uint32_t total)
{
    assert(freq >= 1);
    assert(total >= 1 && total <= 65536);
    assert(cum < total && freq <= total - cum);
    (void)cum, (void)freq, (void)total;
}
