// o0c_v2: escape model, order 0.
//
// A byte value owns no part of the interval until it has occurred. The state
// is one table of 257 cells: cell 0 is the escape's count, cell s + 1 the
// count of byte value s (0: unseen). The escape owns [0, escape), and a seen
// byte c owns [sum of cells 0 to c, + its count), so the intervals fill
// [0, total) with total = escape + the sum of the counts. nonzero is the
// number of non-zero cells, so 257 - nonzero values are unseen.
//
// A seen byte is coded in one step and gains 16. An unseen byte is coded as
// the escape (0, escape, total) and then as its position among the unseen
// values, each with the same probability: (position, 1, 257 - nonzero). It
// then gets a count of 8 and the escape gains the other 8. The escape starts
// at 1, so the first byte of a file costs a step (0, 1, 1).
//
// Before each byte, if total has passed 65536, the escape and the counts are
// halved: the escape rounding up, the counts rounding down, so a count of 1
// falls to 0 and its value becomes unseen again; the escape then gains half
// the number of such drops, rounded up. The escape never falls below 1.
//
// No cumulative table is kept between bytes: every sum is formed afresh for
// the byte, the cum of a known byte in lanes of four (MODEL/lanes.h) from the
// nearer end of the table (total less the cells above it for the upper half),
// which gives the same value as the ascending pass.
#pragma once

#include <cassert>
#include <cstdint>

#include "CODER/coder.h"
#include "IOLIB/io_ramd.h"
#include "MODEL/lanes.h"

namespace o0c_v2 {

inline constexpr const char* component = "MODEL/o0c_v2";
inline constexpr uint32_t limit = 65536;
inline constexpr uint32_t cells = 257;
inline constexpr uint32_t known_gain = 16;
inline constexpr uint32_t novel_count = 8;
inline constexpr uint32_t escape_gain = 8;

struct table {
    // cell[0]: the escape; cell[s + 1]: the count of byte value s. The 32
    // cells from 257 on stay 0: lanes::sum_first reads whole blocks of 32
    // from where its last block starts, which for the sums of cum_of is at
    // cell 257 at the latest, so it reads up to cell 288.
    uint32_t cell[cells + 32];
    uint32_t total;
    uint32_t nonzero;

    table()
    {
        for (uint32_t& x : cell)
            x = 0;
        cell[0] = 1;
        total = 1;
        nonzero = 1;
    }

    uint32_t escape() const { return cell[0]; }
    uint32_t unseen() const { return cells - nonzero; }

    // The sum of cells 0 to c: the cum of byte c, summed from the nearer end
    // of the table (total less the cells above c for the upper half).
    uint32_t cum_of(uint32_t c) const
    {
        bool low_half = c < 128;
        const uint32_t* from = low_half ? cell : cell + c + 1;
        uint32_t n = low_half ? c + 1 : 256 - c;
        uint32_t sum = lanes::sum_first(from, n);
        return low_half ? sum : total - sum;
    }

    // The number of unseen byte values below c.
    uint32_t unseen_below(uint32_t c) const
    {
        uint32_t n = 0;
        for (uint32_t i = 1; i <= c; ++i)
            n += cell[i] == 0;
        return n;
    }

    // The unseen byte value at position u among the unseen; u < unseen().
    uint32_t unseen_at(uint32_t u) const
    {
        assert(u < unseen());
        uint32_t i = 1;
        for (;; ++i) {
            if (cell[i] == 0) {
                if (u == 0)
                    break;
                --u;
            }
        }
        assert(i < cells);
        return i - 1;
    }

    // The seen byte whose interval holds t, and its cum; escape <= t < total.
    uint32_t find(uint32_t t, uint32_t& cum) const
    {
        assert(t >= escape() && t < total);
        // Skip whole groups of eight cells while their sum stays at or below
        // t, then step through the last group one cell at a time. The groups
        // end inside the table because all cells add up to total.
        uint32_t i = 0;
        uint32_t acc = 0;
        for (;;) {
            uint32_t group = lanes::sum8(cell + i);
            if (acc + group > t)
                break;
            acc += group;
            i += 8;
            assert(i < cells);
        }
        while (acc + cell[i] <= t)
            acc += cell[i++];
        assert(i >= 1 && i < cells);
        cum = acc;
        return i - 1;
    }

    void add_known(uint32_t c)
    {
        cell[c + 1] += known_gain;
        total += known_gain;
    }

    void add_novel(uint32_t c)
    {
        cell[c + 1] = novel_count;
        cell[0] += escape_gain;
        total += novel_count + escape_gain;
        nonzero += 1;
    }

    void rescale()
    {
        uint32_t escape = cell[0] - (cell[0] >> 1);
        uint32_t drops = 0;
        uint32_t seen = 0;
        uint32_t sum = 0;
        for (uint32_t i = 1; i < cells; ++i) {
            uint32_t f = cell[i];
            drops += f == 1;
            f >>= 1;
            seen += f != 0;
            sum += f;
            cell[i] = f;
        }
        escape += drops - (drops >> 1);
        cell[0] = escape;
        nonzero = 1 + seen;
        total = escape + sum;
    }
};

template <range_coder Coder>
void encode_file()
{
    table m;
    Coder coder;
    coder.coder_init_enc();
    ramd_reader src;
    src.attach();
    while (src.more()) {
        uint32_t c = src.get_byte_in_bounds();
        if (m.total > limit)
            m.rescale();
        uint32_t f = m.cell[c + 1];
        if (f != 0) {
            coder.coder_encode(m.cum_of(c), f, m.total);
            m.add_known(c);
        } else {
            coder.coder_encode(0, m.escape(), m.total);
            coder.coder_encode(m.unseen_below(c), 1, m.unseen());
            m.add_novel(c);
        }
    }
    coder.coder_flush();
}

// On a damaged stream a target can lie outside what any encoder produces:
//  * a first target at or above total is taken as total - 1 (the last seen
//    byte, or the escape while nothing is seen);
//  * a second target at or above the number of unseen values is taken as the
//    last unseen value;
//  * an escape while every value is seen (no unseen value to code, and a
//    total of 0 for the second step) decodes as byte 0 with no second step,
//    leaving the model unchanged.
// The searches thus stay inside the table and every step keeps the coder's
// contract; decoding still ends after out_size bytes.
template <range_coder Coder>
void decode_file()
{
    table m;
    Coder coder;
    coder.coder_init_dec();
    ramd_writer dst;
    dst.attach();
    while (!dst.full()) {
        // The test on the total left by the previous byte: the rescale after
        // a byte that another byte follows, at the encoder's point.
        if (m.total > limit)
            m.rescale();
        uint32_t t = coder.coder_target(m.total);
        if (t >= m.total)
            t = m.total - 1;
        uint32_t c;
        if (t < m.escape()) {
            coder.coder_decode(0, m.escape(), m.total);
            uint32_t unseen = m.unseen();
            if (unseen == 0) [[unlikely]] {
                c = 0;
            } else {
                uint32_t u = coder.coder_target(unseen);
                if (u >= unseen)
                    u = unseen - 1;
                c = m.unseen_at(u);
                coder.coder_decode(u, 1, unseen);
                m.add_novel(c);
            }
        } else {
            uint32_t cum;
            c = m.find(t, cum);
            coder.coder_decode(cum, m.cell[c + 1], m.total);
            m.add_known(c);
        }
        dst.put_byte(c);
    }
}

}  // namespace o0c_v2
