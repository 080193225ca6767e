// o0c_v2: escape model, order 0.
//
// A byte value owns no part of the interval until it has occurred. The state
// is the escape's count and one count per byte value (0: unseen). The escape
// owns [0, escape), and a seen byte c owns [escape + the counts below c,
// + its count), so the intervals fill [0, total) with total = escape + the
// sum of the counts. nonzero is the number of non-zero counts and the
// escape, so 257 - nonzero values are unseen.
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
// No cumulative table and no search structure is kept, nothing beside the
// 257 cells, total and nonzero: the counts below a known byte and the search
// for the byte that holds a target (from the escape cell upwards) are formed
// from the counts alone for every byte (count_scan.h for the encoder, which
// keeps its counts in byte order; column_counts.h for the decoder, which
// keeps them by column in 16-bit cells); the unseen values are counted by a
// pass over the counts. Every form gives the values of the ascending pass.
#pragma once

#include <cassert>
#include <cstdint>

#include "CODER/coder.h"
#include "IOLIB/io_ramd.h"
#include "MODEL/column_counts.h"
#include "MODEL/count_scan.h"

namespace o0c_v2 {

inline constexpr const char* component = "MODEL/o0c_v2";
inline constexpr uint32_t limit = 65536;
inline constexpr uint32_t cells = 257;
inline constexpr uint32_t known_gain = 16;
inline constexpr uint32_t novel_count = 8;
inline constexpr uint32_t escape_gain = 8;

// The rescale of 256 cells in any order, the escape, the total and nonzero.
// Cell `raised` first gains `gain` (0: none), in 32 bits: the decoder's
// counts are 16-bit cells, and its last byte's increment, which ends with a
// total past 65536, can take a count past 2^16 - 1 just before the rescale.
template <class Cell>
void rescale_cells(Cell* cell, uint32_t& escape, uint32_t& total, uint32_t& nonzero, uint32_t raised = 0,
                   uint32_t gain = 0)
{
    uint32_t halved = escape - (escape >> 1);
    uint32_t drops = 0;
    uint32_t seen = 0;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t f = cell[i] + (i == raised ? gain : 0);
        drops += f == 1;
        f >>= 1;
        seen += f != 0;
        sum += f;
        cell[i] = static_cast<Cell>(f);
    }
    escape = halved + drops - (drops >> 1);
    nonzero = 1 + seen;
    total = escape + sum;
}

struct table {
    alignas(32) uint32_t count[256] = {};
    uint32_t escape = 1;
    uint32_t total = 1;
    uint32_t nonzero = 1;

    uint32_t unseen() const { return cells - nonzero; }
    KELVORO_STEP uint32_t freq(uint32_t c) const { return count[c]; }

    // The cum of a seen byte c.
    KELVORO_STEP uint32_t cum_of(uint32_t c) const { return escape + count_scan::sum_below(count, c, total - escape); }

    // The number of unseen byte values below c.
    uint32_t unseen_below(uint32_t c) const
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < c; ++i)
            n += count[i] == 0;
        return n;
    }

    KELVORO_STEP void add_novel(uint32_t c)
    {
        count_scan::set_count(count, c, novel_count);
        escape += escape_gain;
        total += novel_count + escape_gain;
        nonzero += 1;
    }

    void rescale() { rescale_cells(count, escape, total, nonzero); }
};

// The encoder keeps the escape and the total in locals, not in m's members,
// which g++ keeps in memory beside the counts (loads and a store for every
// known byte); they go back to m where m's own routines read them.
KELVORO_STEP void rescale_with(table& m, uint32_t& escape, uint32_t& total)
{
    m.escape = escape;
    m.rescale();
    escape = m.escape;
    total = m.total;
}

// A novel byte: the escape, its place among the unseen, its count.
template <range_coder Coder>
KELVORO_STEP void code_novel(Coder& coder, table& m, uint32_t c, uint32_t& escape, uint32_t& total)
{
    coder.coder_encode(0, escape, total);
    coder.coder_encode(m.unseen_below(c), 1, m.unseen());
    m.escape = escape;
    m.total = total;
    m.add_novel(c);
    escape = m.escape;
    total = m.total;
}

// Each byte's cum is summed a byte ahead, before the coder step of the byte
// before it.
template <range_coder Coder>
void encode_file()
{
    table m;
    Coder coder;
    coder.coder_init_enc();
    uint32_t escape = m.escape;
    uint32_t total = m.total;
    ramd_reader src;
    src.attach();
    if (src.more()) {
        // The byte to code, its count and (when the count is not 0) its cum.
        uint32_t c = src.get_byte_in_bounds();
        uint32_t f = m.freq(c);
        uint32_t cum = 0;
        while (src.more()) {
            // A novel byte is coded before the next byte is read, so that the
            // coded byte's register is not yet the next byte's where the two
            // paths part: with the next byte read first, g++ 12 stored the
            // coded byte to a stack slot for the novel path at every byte,
            // and kept the table's address, the output's bound and the
            // rotation of the loop's values through stack slots and moves.
            if (f == 0) [[unlikely]] {
                code_novel(coder, m, c, escape, total);
                const uint32_t next = src.get_byte_in_bounds();
                if (total > limit) [[unlikely]]
                    rescale_with(m, escape, total);
                c = next;
                f = m.freq(c);
                cum = count_scan::cum_below(m.count, c, escape, total);
                continue;
            }
            // A known byte. The next byte's cum is formed before this byte's
            // coder step, from the counts that this byte's update and the
            // rescale before the next byte leave: the sum's work enters the
            // processor's window ahead of the coder step, while that step's
            // division runs, instead of behind it, where it waited for room
            // in the window. The coder step needs nothing of the update but
            // the total before it. o0c_v2-subbotin encode: about 15.5 cycles
            // per byte (AMD EPYC, family 25, model 1).
            assert(cum == escape + count_scan::plain::sum_below(m.count, c));
            const uint32_t next = src.get_byte_in_bounds();
            const uint32_t coded_total = total;
            count_scan::add_count(m.count, c, known_gain);
            total += known_gain;
            if (total > limit) [[unlikely]]
                rescale_with(m, escape, total);
            const uint32_t next_cum = count_scan::cum_below(m.count, next, escape, total);
            coder.coder_encode(cum, f, coded_total);
            c = next;
            f = m.freq(c);
            cum = next_cum;
        }
        // The last byte: the model ends with it, so no update follows.
        if (f != 0) {
            assert(cum == escape + count_scan::plain::sum_below(m.count, c));
            coder.coder_encode(cum, f, total);
        } else {
            code_novel(coder, m, c, escape, total);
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
//
// The decoder starts at a multiple of 64 bytes, so that its loop lies in the
// same way across the processor's 64-byte lines of decoded operations
// whatever the size of the code before it: with its start 32 bytes further
// on, after a change of the encoder alone, o0c_v2-shindler decoded 5 % and
// o0c_v2-cld-a up to 8 % slower (AMD EPYC, family 25, model 1).
template <range_coder Coder>
[[gnu::aligned(64)]] void decode_file()
{
    // The decoder keeps its counts by column, 16 bits each
    // (column_counts.h), and the escape, the total and nonzero in locals.
    // The count that a byte gains, 16 for a known byte or 8 for a novel
    // one, is held until the next search has read the counts
    // (count_scan::held); an escape's walk over the unseen values, which
    // reads the counts, first puts it in memory. The rescale that a total
    // past 65536 calls for comes at once, before the byte is stored, with
    // the held count raised in 32 bits (a count can pass 2^16 - 1 there
    // just before it is halved): the state before every next byte is the
    // encoder's, and after the last byte it is not read.
    alignas(32) uint16_t cell[256] = {};
    uint32_t escape = 1;
    uint32_t total = 1;
    uint32_t nonzero = 1;
    count_scan::held pending;
    auto settle = [&] {
        column_counts::add(cell, pending.late, pending.gain);
        pending = {};
    };
    Coder coder;
    coder.coder_init_dec();
    ramd_writer dst;
    dst.attach();
    while (!dst.full()) {
        // Bounded by a branch, off the chain from the division to the search.
        const uint32_t t = count_scan::at_most(coder.coder_target(total), total - 1);
        uint32_t c;
        if (t < escape) {
            settle();
            coder.coder_decode(0, escape, total);
            const uint32_t unseen = cells - nonzero;
            if (unseen == 0) [[unlikely]] {
                c = 0;
            } else {
                uint32_t u = coder.coder_target(unseen);
                if (u >= unseen)
                    u = unseen - 1;
                // The unseen value at position u, in byte order.
                c = 0;
                for (uint32_t left = u;; ++c) {
                    if (cell[column_counts::cell_of(c)] == 0) {
                        if (left == 0)
                            break;
                        --left;
                    }
                }
                coder.coder_decode(u, 1, unseen);
                escape += escape_gain;
                total += novel_count + escape_gain;
                nonzero += 1;
                pending = {c, novel_count};
            }
        } else {
            const count_scan::found f = column_counts::find(cell, t, escape, pending);
            coder.coder_decode(f.cum, f.freq, total);
            c = f.s;
            total += known_gain;
            pending = {c, known_gain};
        }
        if (total > limit) [[unlikely]] {
            rescale_cells(cell, escape, total, nonzero, column_counts::cell_of(pending.late), pending.gain);
            pending = {};
        }
        dst.put_byte(c);
    }
}

}  // namespace o0c_v2
