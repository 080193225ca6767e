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
// the byte, the cum of a known byte data-parallel over the counts
// (count_scan.h), which gives the same value as the ascending pass.
#pragma once

#include <cassert>
#include <cstdint>

#include "CODER/coder.h"
#include "IOLIB/io_ramd.h"
#include "MODEL/count_scan.h"

namespace o0c_v2 {

inline constexpr const char* component = "MODEL/o0c_v2";
inline constexpr uint32_t limit = 65536;
inline constexpr uint32_t cells = 257;
inline constexpr uint32_t known_gain = 16;
inline constexpr uint32_t novel_count = 8;
inline constexpr uint32_t escape_gain = 8;

struct table {
    // cell[0]: the escape; cell[s + 1]: the count of byte value s. The
    // cells from 257 on stay 0: the decoder's groups of eight cells read up
    // to cell 263. Cell 289, `sink`, belongs to no byte: the encoder adds
    // its held increment there when it holds none (see encode_file).
    static constexpr uint32_t sink = cells + 32;
    // The padding in front puts the byte counts (cell + 1) on a 32-byte
    // boundary for the vector loads of count_scan.
    alignas(32) uint32_t pad_[7];
    uint32_t cell[cells + 33];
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

    // The sum of cells 0 to c, the cum of byte c, while the cell `late` (1
    // to 256, or sink for none) lacks its last increment.
    uint32_t cum_of(uint32_t c, uint32_t late) const
    {
        uint32_t held = late < sink ? known_gain : 0;
        uint32_t below = count_scan::sum_below(cell + 1, c, total - cell[0] - held);
        return cell[0] + below + (late <= c ? known_gain : 0);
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
            // A plain loop, which the compiler vectorises: against a sum
            // in explicit lanes of four, cycles per byte (AMD EPYC, Zen 2,
            // 2 MiB, minimum of 15 passes): text 92 -> 82, uniform random
            // 138 -> 118.
            uint32_t group = 0;
            for (uint32_t k = 0; k < 8; ++k)
                group += cell[i + k];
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
    // The increment of a known byte reaches its cell one byte late: until
    // then the cell is `late`, and the next byte's cum and count add it in
    // (total has it at once). The next byte's vector loads then do not wait
    // for a store issued just before them, which cannot be forwarded to
    // them (o0c_v0.h says more). Encoding, cycles per byte (AMD EPYC, Zen 2,
    // 2 MiB, minimum of 15 passes): text 32.7 -> 28.2. With the sum of
    // count_scan.h on aligned counts instead of blocks of 32 from the nearer
    // end (whose trip count the data decide): text 28.2 -> 26.0, uniform
    // random 42 -> 31.
    uint32_t late = table::sink;
    while (src.more()) {
        uint32_t c = src.get_byte_in_bounds();
        if (m.total > limit) {
            m.cell[late] += known_gain;
            late = table::sink;
            m.rescale();
        }
        uint32_t f = m.cell[c + 1];
        if (f != 0) {
            uint32_t cum = m.cum_of(c, late);
            f += late == c + 1 ? known_gain : 0;
            m.cell[late] += known_gain;
            coder.coder_encode(cum, f, m.total);
            late = c + 1;
            m.total += known_gain;
        } else {
            m.cell[late] += known_gain;
            late = table::sink;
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
