// shindler: carry-propagating byte range coder.
//
// State: 32-bit low and range. The interval is never cut short: an addition
// to low may wrap past 2^32, and the wrap is a carry into the bytes already
// shifted out of low. Renormalisation happens only when range has fallen
// below 2^24, one byte per shift.
//
// The technique's plain form (tests/reference_models.h) holds back the last
// byte shifted out and only counts a run of 0xFF bytes behind it, until it
// is known whether a carry still reaches them. This encoder writes every byte
// as it leaves low and keeps the last one (the held byte) in one register
// with low, just above it, so that a wrap of low goes into it with the
// addition itself. Only when the held byte is 0xFF does the carry go on, into
// the bytes already written, turning their trailing 0xFF bytes to 0x00 and
// raising the byte before them: out of line, about once in 3000 steps on the
// sample data. The stream is the same; the common step has no branch that
// the data decide, and writes all its shifts' bytes with one store.
//
// Stream: the bytes shifted out of low, with every carry applied, after the
// first held byte (always 0x00), then the four bytes of low + 1; read as one
// big-endian number it is the final low + 1 with every carry applied, a
// point inside the final interval. 5 + S bytes for S range shifts.
//
// Invariants: range >= 2^24 on entry to coder_encode and coder_target; a
// carry never reaches the first byte of the stream, which stays 0x00 (every
// interval lies inside the first one, [0, 2^32 - 1)). The decoder needs no
// carry: only code - low mod 2^32 matters, and the carries are already in
// its bytes.
//
// Empty stream: 00 00 00 00 01.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "CODER/coder.h"
#include "CODER/total_reciprocal.h"
#include "IOLIB/io_ramd.h"

struct shindler {
    static constexpr const char* component = "CODER/shindler";
    static constexpr uint32_t top = 1u << 24;

    // The decoder's low and range are kept apart: side by side, g++ 12
    // stores the two together from a vector register where the decoders'
    // loops keep them in memory, a longer way to the next load of either.
    uint32_t low = 0;         // decoder
    // encoder: bits 56 to 63 hold the held byte, the last byte shifted out
    // of low, which a carry may still reach; bits 24 to 55 hold low; bits 0
    // to 23 are 0, so that a shift drops the held byte written before
    uint64_t window = 0;
    uint32_t range = 0;
    uint32_t quotient = 0;    // decoder: range / total, from coder_target to coder_decode
    uint32_t code = 0;        // decoder: the last four stream bytes read
    uint64_t first = 0;       // encoder: out_pos of the first stream byte
    ramd_writer out;
    ramd_reader in;

    KELVORO_STEP void coder_init_enc()
    {
        window = 0;
        first = out_pos;
        range = 0xFFFFFFFF;
        out.attach();
    }

    KELVORO_STEP void coder_encode(uint32_t cum, uint32_t freq, uint32_t total)
    {
        coder_check_step(cum, freq, total);
        assert(range >= top);
        uint32_t r = range / total;
        add_to_low(cum * r);
        range = r * freq;
        // All the shifts of the step at once: the window is stored, the top
        // n bytes kept (the held byte and the n - 1 bytes after it), and the
        // n-th byte of low becomes the held byte.
        out.ensure(8);
        uint32_t bits = shift_bits();
        out.put_be64_keep(window, bits >> 3);
        window <<= bits;
        range <<= bits;
    }

    KELVORO_STEP void coder_flush()
    {
        add_to_low(1);
        out.ensure(8);
        out.put_be64_keep(window, 5);
        out.detach();
    }

    // Adds a to low; a wrap of low goes into the held byte, and when that
    // wraps too (it was 0xFF), into the bytes already written.
    KELVORO_STEP void add_to_low(uint32_t a)
    {
        uint64_t add = uint64_t(a) << 24;
        window += add;
        if (window < add) [[unlikely]]
            out.carry_into_written(first);
    }

    void coder_init_dec()
    {
        low = 0;
        range = 0xFFFFFFFF;
        code = 0;
        in.attach();
        for (int i = 0; i < 5; ++i)
            code = code << 8 | in.get_byte();
    }

    KELVORO_STEP uint32_t coder_target(uint32_t total)
    {
        assert(total >= 1 && total <= 65536);
        assert(range >= top);
        return total_reciprocal::target(code - low, range, total, quotient);
    }

    KELVORO_STEP void coder_decode(uint32_t cum, uint32_t freq, uint32_t total)
    {
        coder_check_step(cum, freq, total);
        low += cum * quotient;
        range = quotient * freq;
        // All the shifts of the step at once, reading four stream bytes and
        // keeping as many as are shifted in; near the end of the stream, byte
        // by byte.
        if (in.has(4)) [[likely]] {
            uint32_t n = shifts_due();
            code = in.shift_in(code, n);
            low = static_cast<uint32_t>(uint64_t(low) << (8 * n));
            range <<= 8 * n;
        }
        while (range < top) {
            code = code << 8 | in.get_byte();
            low <<= 8;
            range <<= 8;
        }
    }

private:
    // The number of byte shifts that bring range back to 2^24 or more: 0 to
    // 3, since range >= 1.
    KELVORO_STEP uint32_t shifts_due() const
    {
        return static_cast<uint32_t>(std::countl_zero(range)) >> 3;
    }

    // The same in bits: 0, 8, 16 or 24.
    KELVORO_STEP uint32_t shift_bits() const
    {
        return static_cast<uint32_t>(std::countl_zero(range)) & 24;
    }
};

static_assert(range_coder<shindler>);
