// cld-a: floating-point word range coder.
//
// The width of the interval, range, is an extended-precision number (64-bit
// significand) and every step rounds toward zero. The lower end, low, is a
// whole number below 2^64: bits 0..62 are the window, bit 63 the carry. It is
// held as the extended value low - 2^63, which is exact, so adding a whole
// number to it is exact too. The coder renormalises by one 32-bit word, and
// only once range has fallen below 2^31; the stream is written and read as
// 32-bit little-endian words.
//
// Interval step for (cum, freq, total), the same in encoder and decoder:
//   q = range / total;  top = q * (cum + freq);  bot = q * cum;
//   d = floor(bot) + 1, which the stream's definition forms as
//       (bot + (2^63 + 1)) - 2^63 (the sum rounds, the difference is exact:
//       between 2^63 and 2^64 only whole numbers exist);
//   low += d;  range = top - d   (both exact).
// The symbol owns [low + floor(q cum) + 1, low + q (cum + freq)). The coder
// computes the same values in fewer steps on the chain from one range to the
// next (see step()): floor(bot) by frndint, range as (top - 1) - floor(bot).
// Renormalisation: range = floor(range) * 2^32 + 0xFFFFFFFF, then one word
// leaves the window of low. The encoder mostly decides it from an integer
// estimate made a step ahead (see coder_encode).
//
// Carries: the last word taken out of the window is held back in held_word
// and a run of 0xFFFFFFFF words behind it is only counted in pending_words,
// until it is known whether the carry bit reaches them.
//
// Stream: 3 + N words for N renormalisations. Read as one big-endian bit
// string they are the final low + 1 with every carry applied, followed by one
// 0 bit: a word holds window bits 62..31 and window bits 30..0 become the top
// 31 bits of the next word, so the decoder shifts its input right by one bit
// across word boundaries. Word 0 is always 0 and the last word is even.
//
// Empty stream: 00000000 00000000 00000002.
//
// Arithmetic mode: both initialisations save the caller's x87 control word,
// reset the unit and load 0x0F7F (the reset word 0x037F with the rounding
// bits set: all exceptions masked, 64-bit significand, rounding toward zero).
// The encoder restores the caller's word in coder_flush, the decoder when the
// coder object ends. range, low and code_offset stay in the extended type
// from call to call; nothing passes through double. The extended arithmetic
// is confined to the type `ext` and the small helpers below, so that another
// implementation of it can take their place.
//
// Translation units that expand this coder are compiled with -frounding-math
// -fno-fast-math -ffp-contract=off, and every rounded operation depends on
// range, which is laundered through an empty asm after the mode switch, so
// nothing is folded at build time or moved before the switch. The golden streams of the
// tests hold the results to the x87's rounding.
#pragma once

// Where there is no x87 unit, or where the build defines
// KELVORO_PORTABLE_EXT80, the same arithmetic runs in software (ext80), with
// the same results bit for bit and so the same streams.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(KELVORO_PORTABLE_EXT80)
#define KELVORO_CLD_A_X87 1
#else
#define KELVORO_CLD_A_X87 0
#endif

#include <bit>
#include <cstdint>
#include <limits>

#include "CODER/coder.h"
#include "IOLIB/io_ramd.h"

#if KELVORO_CLD_A_X87
// The extended-precision number type and its conversions.
using ext = long double;
static_assert(std::numeric_limits<ext>::digits == 64, "ext needs the x87 80-bit format");

KELVORO_STEP ext ext_from_i32(int32_t v) { return static_cast<ext>(v); }  // exact
KELVORO_STEP ext ext_from_i64(int64_t v) { return static_cast<ext>(v); }  // exact

// Whole part of x by the x87's own conversion, which rounds by the control
// word: toward zero, that is truncation, while the coder's mode is in force.
// Out of range (only on damaged streams) it yields the "integer indefinite"
// value, INT64_MIN or INT32_MIN, which a C++ conversion would leave undefined.
KELVORO_STEP int64_t ext_trunc_i64(ext x)
{
    int64_t r;
    asm("fistpll %0" : "=m"(r) : "t"(x) : "st");
    return r;
}
KELVORO_STEP int32_t ext_trunc_i32(ext x)
{
    int32_t r;
    asm("fistpl %0" : "=m"(r) : "t"(x) : "st");
    return r;
}

// Whole part of x, toward zero, as an extended value: frndint, which rounds
// by the control word. It stays on the unit, where the conversions above go
// through memory.
KELVORO_STEP ext ext_trunc(ext x)
{
    asm("frndint" : "+t"(x));
    return x;
}

KELVORO_STEP ext ext_abs(ext x) { return __builtin_fabsl(x); }

// An integer the compiler cannot see through. Everything the coder computes
// in floating point depends on a value laundered this way after the mode was
// loaded, so no rounded operation can be folded at build time or scheduled
// before the switch.
template <class T>
KELVORO_STEP T ext_opaque(T v)
{
    asm volatile("" : "+r"(v) : : "memory");
    return v;
}

// The coder's x87 mode, and the caller's control word to go back to.
struct x87_mode {
    static constexpr uint16_t coding_cw = 0x0F7F;
    uint16_t saved = 0;
    bool active = false;

    x87_mode() = default;
    x87_mode(const x87_mode&) = delete;
    x87_mode& operator=(const x87_mode&) = delete;
    KELVORO_STEP ~x87_mode() { leave(); }

    // Resets the unit (which masks every exception, selects the 64-bit
    // significand and empties the register stack: the clobbers tell the
    // compiler that no value survives there), then selects rounding toward
    // zero.
    KELVORO_STEP void enter()
    {
        uint16_t cw;
        asm volatile("fnstcw %0" : "=m"(cw) : : "memory");
        if (!active)
            saved = cw;
        active = true;
        cw = coding_cw;
        asm volatile("fninit\n\tfldcw %0"
                     :
                     : "m"(cw)
                     : "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)",
                       "st(7)");
    }
    KELVORO_STEP void leave()
    {
        if (active) {
            uint16_t cw = saved;
            asm volatile("fldcw %0" : : "m"(cw) : "memory");
            active = false;
        }
    }
};

#else
#include "CODER/ext80.h"

// The same operations in software. Every value the coder forms is finite
// and far from the ends of the exponent range, damaged stream or not: range
// lies in [2^31, 2^63), low and code_offset are whole numbers of magnitude
// at most 2^64 (a load starts code_offset from a 64-bit integer, and the
// steps until the next load take off less than range), and everything else
// is a product or quotient of these and of whole numbers below 2^31, with
// divisors of at least 1. On all such operands ext80 gives the x87 unit's
// results bit for bit, the conversions included (a value that does not fit
// gives INT64_MIN or INT32_MIN, the x87's "integer indefinite"). So a damaged
// stream decodes to the same bytes on both paths; nothing traps, and no
// operation loops.
using ext = ext80;

KELVORO_STEP ext ext_from_i32(int32_t v) { return ext(v); }
KELVORO_STEP ext ext_from_i64(int64_t v) { return ext(v); }
KELVORO_STEP int64_t ext_trunc_i64(const ext& x) { return x.to_int64(); }
KELVORO_STEP int32_t ext_trunc_i32(const ext& x) { return x.to_int32(); }
KELVORO_STEP ext ext_trunc(const ext& x) { return x.trunc(); }
KELVORO_STEP ext ext_abs(const ext& x) { return x < ext(0) ? -x : x; }

// Nothing to hide from the compiler: software arithmetic has no mode.
template <class T>
KELVORO_STEP T ext_opaque(T v)
{
    return v;
}

// ... and no mode to set or restore.
struct x87_mode {
    KELVORO_STEP void enter() {}
    KELVORO_STEP void leave() {}
};
#endif

struct cld_a {
    static constexpr const char* component = "CODER/cld-a";
    // One step takes long enough (its x87 division and multiplication) to
    // hide a mispredicted branch of the model's behind it; a model may then
    // keep a branch where a short-stepped coder gains from a branch-free form.
    static constexpr bool long_step = true;
    static constexpr int64_t initial_range = 0x7FFFFFFFFFFFFFFF;

    ext range = 0;
    ext low = 0;          // encoder: low - 2^63
    ext code_offset = 0;  // decoder: the code point minus the encoder's low
    ext quotient = 0;     // decoder: range / total, from coder_target to coder_decode
    uint64_t width_ago = 0;      // encoder: see coder_encode
    uint32_t last_freq = 0;      // encoder: freq and total of the step before
    uint32_t last_total = 0;
    uint32_t held_word = 0;      // encoder: last word out of the window, not yet written
    uint32_t pending_words = 0;  // encoder: 0xFFFFFFFF words behind held_word
    uint32_t spare_bit = 0;      // decoder: bit 0 of the last word read, not yet used
    x87_mode mode;
    ramd_writer out;
    ramd_reader in;

    // Expanded where the coder ends, like every operation below: a call that
    // is passed the object's address would keep its state in memory for the
    // whole coding loop.
    KELVORO_STEP ~cld_a() = default;

    KELVORO_STEP void coder_init_enc()
    {
        pending_words = 0;
        held_word = 0;
        start();
        low = ext_from_i64(std::numeric_limits<int64_t>::min());  // low = 0
        // The first step's estimate is its own exact range * freq / total.
        width_ago = initial_range;
        last_freq = 1;
        last_total = 1;
        out.attach();
    }

    // Whether a step renormalises, range < 2^31, is known only at the end of
    // its chain (division, multiplication, frndint, subtraction). A branch on
    // it resolves that late, and where it was predicted wrong (on text about
    // one step in seven renormalises) the next step's division waits for the
    // front end and for the next step's loads. So the branch is decided by an
    // estimate made a step ahead, in integers off the chain:
    //
    //   width_ago * last_freq * freq < (2^31 - 16) * last_total * total,
    //
    // width_ago being the whole part of the range on entry to the step
    // before: the left side over last_total * total is the exact range *
    // freq / total of the step before and of this one. A step's width lies
    // less than 3 below and 1 above its exact value, and the whole part
    // takes off less than 1, so this step's width is below the estimate plus
    // 3: when the test holds, the width is below 2^31 - 13. When it does not,
    // range itself is tested, a test that almost never renormalises and so
    // is predicted. After a renormalisation width_ago is 2^63, above every
    // bound, and the next step tests range. The steps renormalise exactly
    // where range < 2^31.
    //
    // A renormalisation that the estimate decides forms its new width from
    // top instead of from range (see renormalised_from_top): four operations
    // on the chain after the step's multiplication, where the step's own
    // width and then floor(range) * 2^32 + 0xFFFFFFFF take five. o0c_vs4 on
    // random bytes (a renormalisation every fourth step): 32.7 cycles per
    // byte (AMD EPYC, family 25, model 1).
    KELVORO_STEP void coder_encode(uint32_t cum, uint32_t freq, uint32_t total)
    {
        coder_check_step(cum, freq, total);
        unsigned __int128 estimate =
            static_cast<unsigned __int128>(width_ago) * (uint64_t(last_freq) * freq);
        bool narrow = estimate < uint64_t(0x7FFFFFF0) * (uint64_t(last_total) * total);
        width_ago = static_cast<uint64_t>(ext_trunc_i64(range));
        last_freq = freq;
        last_total = total;
        ext whole;
        ext q = range / ext_from_i32(static_cast<int32_t>(total));
        step(q, cum, freq, whole, range);
        low = low + (whole + ext_from_i32(1));  // + d
        assert(range > 0);
        assert(!narrow || range < two_31());
        if (narrow || range < two_31()) {
            // A choice between the two forms rather than a branch around
            // each: g++ 12 then keeps the registers and the layout of the
            // models' loops that it gives them without the second form
            // (with the branch, o0c_v1's encoder ran 2 % slower).
            ext from_top = renormalised_from_top(q, cum + freq, whole);
            renormalise();
            range = narrow ? from_top : range;
            width_ago = uint64_t(1) << 63;
            shift_word_out();
        }
    }

    KELVORO_STEP void coder_flush()
    {
        low = low + ext_from_i32(1);
        for (int i = 0; i < 3; ++i)
            shift_word_out();
        out.detach();
        mode.leave();
    }

    // One word leaves the window of low: bits 31..62 form the candidate, bit
    // 63 is the carry into the held word and the pending run; bits 0..30 move
    // up to 32..62.
    KELVORO_STEP void shift_word_out()
    {
        uint64_t v = static_cast<uint64_t>(ext_trunc_i64(low)) ^ (uint64_t(1) << 63);
        uint32_t w = static_cast<uint32_t>(v >> 31);
        uint32_t c = static_cast<uint32_t>(v >> 63);
        uint64_t rest = (v & 0x7FFFFFFF) << 32;
        low = ext_from_i64(static_cast<int64_t>(rest ^ (uint64_t(1) << 63)));
        if (w == 0xFFFFFFFF) {
            assert(c == 0);  // a carry never meets a word that is to be deferred
            ++pending_words;
            return;
        }
        assert(held_word != 0xFFFFFFFF);
        out.put_dword(held_word + c);
        uint32_t fill = c ? 0x00000000 : 0xFFFFFFFF;
        for (; pending_words; --pending_words)
            out.put_dword(fill);
        held_word = w;
    }

    KELVORO_STEP void coder_init_dec()
    {
        spare_bit = 0;
        start();
        code_offset = ext_from_i32(0);
        in.attach();
        for (int i = 0; i < 3; ++i)
            shift_word_in();
    }

    // The target is the whole part of total * code_offset / range, both
    // operations rounded. Rounding toward zero can put it one below the
    // symbol's cum when the code point lies at the very bottom of the
    // symbol's share (the flush writes low + 1, which can be that point):
    // e.g. the 44th byte of some random 44-byte files, coded as (941, 1, 945),
    // has the exact quotient 941 + 4e-17 and the rounded one 940.99...
    // The check below finds the largest v whose share starts at or below the
    // code point, floor(q * v) + 1 <= code_offset, that is q * v <
    // code_offset with the product rounded as in the interval step; the
    // rounded quotient is never high and never more than one low, so one step
    // up is all it takes. For every target that already lies in its symbol's
    // interval the check changes nothing.
    //
    // The check's v + 1 is formed on the unit, as the whole part of t plus 1,
    // beside the conversion of t that gives v, instead of after it and back
    // through memory (about 19 cycles, AMD EPYC, family 25, model 1). The
    // two agree whenever 0 <= v <= total - 2 as a 64-bit number, which
    // takes in every target of a valid stream below total - 1; the other
    // cases (v = total - 1, and targets of damaged streams) take the check
    // as first stated. With t in (-1, 0), v is 0 and the whole part -0, and
    // both give 1.
    KELVORO_STEP uint32_t coder_target(uint32_t total)
    {
        assert(total >= 1 && total <= 65536);
        ext n = ext_from_i32(static_cast<int32_t>(total));
        quotient = range / n;
        ext t = (n * code_offset) / range;
        int64_t k = ext_trunc_i64(t);
        uint32_t v = static_cast<uint32_t>(k);
        bool up = quotient * (ext_trunc(t) + ext_from_i32(1)) < code_offset;
        if (static_cast<uint64_t>(k) < total - 1) [[likely]] {
            if (up) [[unlikely]]
                v = one_more_on_a_branch(v);
            return v;
        }
        if (v + 1 < total && quotient * ext_from_i32(static_cast<int32_t>(v + 1)) < code_offset)
            ++v;
        return v;
    }

    // Uses the quotient range / total that coder_target computed for the same
    // total.
    KELVORO_STEP void coder_decode(uint32_t cum, uint32_t freq, uint32_t total)
    {
        coder_check_step(cum, freq, total);
        assert(quotient == range / ext_from_i32(static_cast<int32_t>(total)));
        ext whole;
        step(quotient, cum, freq, whole, range);
        // code_offset - d, as (code_offset - 1) - floor(bot): code_offset is
        // a whole number in (-2^64, 2^63), damaged stream or not (it is at
        // least -2^63 after a load, and the steps until the next load take
        // off less than 2^63), so both subtractions are exact.
        code_offset = (code_offset - ext_from_i32(1)) - whole;
        assert(range > 0);
        if (range < two_31()) {
            renormalise();
            shift_word_in();
        }
    }

    // One word enters: code_offset = code_offset * 2^32 + the next 32 bits of
    // the stream, which sit one bit lower than the words. In a valid stream
    // code_offset is a whole number below 2^31 here; on a damaged one the
    // conversion to int32 that makes the high half yields INT32_MIN for
    // anything out of range, which keeps the value bounded. For a whole
    // number in (-2^31, 2^31) the high half is the number itself, and the
    // load is computed on the unit, exactly, off the round trip through
    // memory; -2^31 and beyond give -2^63 + next as the conversion does.
    KELVORO_STEP void shift_word_in()
    {
        uint32_t w = in.get_dword();
        uint32_t next = spare_bit << 31 | w >> 1;
        spare_bit = w & 1;
        ext low_half = ext_from_i64(next);
        if (ext_abs(code_offset) < two_31()) [[likely]]
            code_offset = code_offset * two_32() + low_half;
        else
            code_offset = ext_from_i64(std::numeric_limits<int64_t>::min()) + low_half;
    }

private:
    // v + 1, in a block that the compiler cannot turn into a conditional
    // move or an add of the condition (an empty volatile asm is never
    // executed speculatively): the caller's test then stays a branch, which
    // is predicted, and the value the branch yields waits for nothing but v.
    KELVORO_STEP static uint32_t one_more_on_a_branch(uint32_t v)
    {
#if defined(__GNUC__)
        asm volatile("" : "+r"(v));
#endif
        return v + 1;
    }

    KELVORO_STEP static ext two_31() { return ext_from_i64(int64_t(1) << 31); }
    KELVORO_STEP static ext two_32() { return ext_from_i64(int64_t(1) << 32); }

    // Mode and the initial width, shared by both directions.
    KELVORO_STEP void start()
    {
        mode.enter();
        range = ext_from_i64(ext_opaque(initial_range));
    }

    // The interval step from the quotient q = range / total: whole =
    // floor(bot), so that d = whole + 1, and the new width top - d.
    //
    // floor(bot) is the whole part by frndint (bot >= 0), one operation where
    // d = (bot + (2^63 + 1)) - 2^63 takes two, and the width is (top - 1) -
    // floor(bot), with top - 1 formed beside the multiplication for bot: the
    // chain from q is a multiplication, frndint and one subtraction. Both
    // subtractions are exact, as top - d is: top is at least q >= 1 and a
    // multiple of its own last-place unit, and so are top - 1 and the result.
    // The same values, bit for bit, as the first form.
    KELVORO_STEP static void step(ext q, uint32_t cum, uint32_t freq, ext& whole, ext& width)
    {
        ext top = q * ext_from_i32(static_cast<int32_t>(cum + freq));
        whole = ext_trunc(q * ext_from_i32(static_cast<int32_t>(cum)));
        width = (top - ext_from_i32(1)) - whole;
    }

    // The renormalised width floor(range) * 2^32 + 0xFFFFFFFF of a step
    // whose width range = (top - 1) - whole is below 2^31, from top = q *
    // cum_freq (the step's own product, which the compiler shares with
    // step()) and whole, as (floor(top) - whole) * 2^32 - 1. Since 1 + whole
    // is a whole number, floor(range) + 1 = floor(top) - whole, a whole
    // number in [1, 2^31]; times 2^32 and less 1 it stays below 2^63, so the
    // subtraction, the multiplication by a power of two and the second
    // subtraction are all exact, and the value is the same bit for bit. On
    // the chain after the multiplication for top it takes frndint, a
    // subtraction, a multiplication and a subtraction, where range and then
    // renormalise() take two subtractions, frndint, a multiplication and an
    // addition: floor(top) runs beside floor(bot), and the width below 2^31
    // is never formed.
    KELVORO_STEP static ext renormalised_from_top(ext q, uint32_t cum_freq, const ext& whole)
    {
        ext top = q * ext_from_i32(static_cast<int32_t>(cum_freq));
        return (ext_trunc(top) - whole) * two_32() - ext_from_i32(1);
    }

    // range < 2^31: floor(range) * 2^32 + 0xFFFFFFFF, exact, on the unit
    // (frndint, a multiplication by a power of two and the addition of a
    // whole number, the sum below 2^63) instead of through memory.
    KELVORO_STEP void renormalise()
    {
        range = ext_trunc(range) * two_32() + ext_from_i64(0xFFFFFFFF);
        assert(range >= ext_from_i64(0xFFFFFFFF));
    }
};

static_assert(range_coder<cld_a>);
