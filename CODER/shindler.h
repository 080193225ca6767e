// shindler: carry-propagating byte range coder.
//
// State: 32-bit low and range. The interval is never cut short: an addition
// to low may wrap past 2^32, and the wrap is kept as a carry for the bytes
// not yet written. The last byte shifted out of low is held back in
// held_byte, and a run of 0xFF bytes behind it is only counted in pending_ff,
// until it is known whether a carry still reaches them. Renormalisation
// happens only when range has fallen below 2^24, one byte per shift.
//
// Stream: the held byte of every shift once it is settled (the first one is
// always 0x00), then the four bytes of low + 1; read as one big-endian number
// it is the final low + 1 with every carry applied, a point inside the final
// interval. 5 + S bytes for S range shifts.
//
// Invariants: range >= 2^24 on entry to coder_encode and coder_target; carry
// is 0 or 1 (a second wrap cannot come before the next shift); a carry never
// arrives while held_byte is 0xFF. The decoder needs no carry: only
// code - low mod 2^32 matters, and the carries are already in its bytes.
//
// Empty stream: 00 00 00 00 01.
#pragma once

#include <bit>
#include <cstdint>

#include "CODER/coder.h"
#include "IOLIB/io_ramd.h"

struct shindler {
    static constexpr const char* component = "CODER/shindler";
    static constexpr uint32_t top = 1u << 24;

    uint32_t low = 0;
    uint32_t pending_ff = 0;  // encoder: 0xFF bytes behind held_byte, not yet written
    uint32_t held_byte = 0;   // encoder: last byte out of low, not yet written
    uint32_t carry = 0;       // encoder: 1 after a wrap of low, until the next shift
    uint32_t range = 0;
    uint32_t quotient = 0;    // decoder: range / total, from coder_target to coder_decode
    uint32_t code = 0;        // decoder: the last four stream bytes read
    ramd_writer out;
    ramd_reader in;

    void coder_init_enc()
    {
        low = 0;
        pending_ff = 0;
        held_byte = 0;
        carry = 0;
        range = 0xFFFFFFFF;
        out.attach();
    }

    KELVORO_STEP void coder_encode(uint32_t cum, uint32_t freq, uint32_t total)
    {
        coder_check_step(cum, freq, total);
        assert(range >= top);
        uint32_t r = range / total;
        uint32_t next = low + cum * r;
        assert(!(carry && next < low));
        carry |= next < low;
        low = next;
        range = r * freq;
        // All the shifts of the step at once, when no byte of them is held
        // up: no carry to apply, no pending run and no 0xFF among the bytes
        // that leave low. Then the held byte and the first n - 1 of them are
        // written (four bytes stored, n kept) and the n-th is held, with no
        // loop whose exit the data decide. Otherwise one shift per turn.
        out.ensure(4);
        uint32_t n = shifts_due();
        uint32_t below = 0xFFFFFFFFu >> (8 * n);  // the bytes that stay in low
        if ((carry | pending_ff | has_zero_byte(~low | below)) == 0) [[likely]] {
            out.put_be32_keep(held_byte << 24 | low >> 8, n);
            held_byte = static_cast<uint32_t>((uint64_t(held_byte) << 32 | low) >> (32 - 8 * n)) & 0xFF;
            low = static_cast<uint32_t>(uint64_t(low) << (8 * n));
            range <<= 8 * n;
        } else {
            while (range < top) {
                range <<= 8;
                shift_byte_out();
                low <<= 8;
            }
        }
    }

    void coder_flush()
    {
        ++low;
        if (low == 0) {
            assert(carry == 0);
            carry = 1;
        }
        for (int i = 0; i < 5; ++i) {
            shift_byte_out();
            low <<= 8;
        }
        out.detach();
    }

    // The top byte of low leaves the window (low itself is shifted by the
    // caller): it settles the held byte and the pending run, or joins the run.
    void shift_byte_out()
    {
        assert(carry <= 1 && held_byte <= 0xFF);
        if (carry) {
            assert(held_byte < 0xFF);
            out.put_byte(held_byte + 1);
            carry = 0;
            for (; pending_ff; --pending_ff)
                out.put_byte(0x00);
            held_byte = low >> 24;
        } else if (low < 0xFF000000) {
            out.put_byte(held_byte);
            for (; pending_ff; --pending_ff)
                out.put_byte(0xFF);
            held_byte = low >> 24;
        } else {
            ++pending_ff;
        }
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
        quotient = range / total;
        return (code - low) / quotient;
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

    // Whether any of the four bytes of v is 0.
    KELVORO_STEP static uint32_t has_zero_byte(uint32_t v) { return (v - 0x01010101u) & ~v & 0x80808080u; }
};

static_assert(range_coder<shindler>);
