// subbotin: carryless byte range coder.
//
// State: 32-bit low and range. Stream: the bytes shifted out of the top of low
// during normalisation, most significant first, then the four bytes of the
// final low. No byte is ever changed after it is written: when low and
// low + range straddle a multiple of 2^24 and range has fallen below 2^16,
// range is cut so that the interval ends exactly at that multiple.
//
// Invariants: after every coder_encode and coder_decode range >= 2^16, so
// range / total >= 1 for every total <= 2^16; one step writes (or reads) at
// most three bytes; the decoder repeats the encoder's arithmetic on low and
// range and reads exactly the bytes the encoder wrote.
//
// Empty stream: 00 00 00 00.
//
// The decoder divides range by total through total's reciprocal
// (CODER/total_reciprocal.h, total_reciprocal::target), which gives the same
// quotient; the encoder divides.
#pragma once

#include <bit>
#include <cstdint>

#include "CODER/coder.h"
#include "CODER/total_reciprocal.h"
#include "IOLIB/io_ramd.h"

struct subbotin {
    static constexpr const char* component = "CODER/subbotin";
    static constexpr uint32_t top = 1u << 24;
    static constexpr uint32_t bottom = 1u << 16;

    uint32_t low = 0;
    uint32_t range = 0;
    uint32_t quotient = 0;  // decoder: range / total, from coder_target to coder_decode
    uint32_t code = 0;      // decoder: the last four stream bytes read
    ramd_writer out;
    ramd_reader in;

    void coder_init_enc()
    {
        low = 0;
        range = 0xFFFFFFFF;
        out.attach();
    }

    KELVORO_STEP void coder_encode(uint32_t cum, uint32_t freq, uint32_t total)
    {
        coder_check_step(cum, freq, total);
        // A division, not the decoder's reciprocal: the encoding loops are
        // bound by their number of operations, not by this division's
        // latency, so the operations that the reciprocal adds (its load or
        // computation, the case of total 1) cost more than its shorter chain
        // saves.
        uint32_t r = range / total;
        low += cum * r;
        range = freq * r;
        // The top bytes that low and low + range share go out in one step:
        // four bytes are stored and the shared ones kept, with no loop whose
        // exit (0 to 3 bytes, as the data decide) would mispredict.
        out.ensure(4);
        uint32_t n = shared_top_bytes();
        out.put_be32_keep(low, n);
        low <<= 8 * n;
        range <<= 8 * n;
        // Narrower than 2^16 while straddling a multiple of 2^24: cut short.
        if (range < bottom) [[unlikely]]
            while (shift_due())
                out.put_byte(shift_out());
        assert(range >= bottom);
    }

    void coder_flush()
    {
        for (int i = 0; i < 4; ++i)
            out.put_byte(shift_out());
        out.detach();
    }

    void coder_init_dec()
    {
        low = 0;
        range = 0xFFFFFFFF;
        in.attach();
        code = 0;
        for (int i = 0; i < 4; ++i)
            code = code << 8 | in.get_byte();
    }

    KELVORO_STEP uint32_t coder_target(uint32_t total)
    {
        assert(total >= 1 && total <= 65536);
        return total_reciprocal::target(code - low, range, total, quotient);
    }

    KELVORO_STEP void coder_decode(uint32_t cum, uint32_t freq, uint32_t total)
    {
        coder_check_step(cum, freq, total);
        low += cum * quotient;
        range = quotient * freq;
        // As in coder_encode: the shared top bytes in one step, reading the
        // next four stream bytes and keeping as many as are shifted in.
        if (in.has(4)) [[likely]] {
            uint32_t n = shared_top_bytes();
            code = in.shift_in(code, n);
            low <<= 8 * n;
            range <<= 8 * n;
        }
        // Near the end of the stream, and after a cut, byte by byte.
        while (shift_due()) {
            shift_out();
            code = code << 8 | in.get_byte();
        }
        assert(range >= bottom);
    }

private:
    // The number of top bytes that low and low + range share: 0 to 3, since
    // 1 <= range < 2^32 makes the two differ.
    KELVORO_STEP uint32_t shared_top_bytes() const
    {
        return static_cast<uint32_t>(std::countl_zero(low ^ (low + range))) >> 3;
    }

    // Normalisation test: a byte is due when low and low + range share their
    // top byte, or when they do not but range has become too narrow, in which
    // case range is first cut to end at the multiple of 2^24 above low.
    KELVORO_STEP bool shift_due()
    {
        if ((low ^ (low + range)) < top)
            return true;
        if (range >= bottom)
            return false;
        range = (0u - low) & (bottom - 1);
        return true;
    }

    // Takes the top byte out of low and widens the window by 8 bits.
    KELVORO_STEP uint32_t shift_out()
    {
        uint32_t b = low >> 24;
        low <<= 8;
        range <<= 8;
        return b;
    }
};

static_assert(range_coder<subbotin>);
