// o0c_v0: plain frequency table, order 0.
//
// One count per byte value, all starting at 1; total is their exact sum, so
// the 256 intervals fill [0, total) in byte-value order. Each coded byte adds
// 1 to its count. When total passes 65536 every count is halved, rounding up,
// so no count ever reaches 0. No cumulative table over all 256 counts is
// kept, and nothing beside the counts and their total: the encoder forms the
// sum of the counts below the byte afresh, and the decoder finds the first
// byte whose running sum from byte 0 exceeds the target, both from the counts
// alone for every byte (count_scan.h).
#pragma once

#include <cassert>
#include <cstdint>

#include "CODER/coder.h"
#include "IOLIB/io_ramd.h"
#include "MODEL/count_scan.h"

namespace o0c_v0 {

inline constexpr const char* component = "MODEL/o0c_v0";
inline constexpr uint32_t limit = 65536;

struct table {
    alignas(32) uint32_t count[256];
    uint32_t total = 256;  // the sum of the counts

    table()
    {
        for (uint32_t& c : count)
            c = 1;
    }

    KELVORO_STEP uint32_t freq(uint32_t c) const { return count[c]; }

    void rescale()
    {
        total = 0;
        for (uint32_t s = 0; s < 256; ++s) {
            count[s] -= count[s] >> 1;
            total += count[s];
        }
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
    // The total is a local, not m's member, which g++ keeps in memory beside
    // the counts: a load and a store for every byte.
    uint32_t total = m.total;
    if (src.more()) {
        uint32_t c = src.get_byte_in_bounds();
        uint32_t cum = count_scan::sum_below(m.count, c, total);
        while (src.more()) {
            assert(cum == count_scan::plain::sum_below(m.count, c));
            // The next byte's cum is summed before this byte's step and its
            // increment: from the counts without the increment, which it then
            // corrects (this byte below the next one adds 1). The sum's work
            // thus enters the processor's window ahead of this byte's coder
            // step, while that step's division runs, instead of behind it,
            // where it waited for room in the window; its loads need nothing
            // of the increment's store. Its latency is thus hidden, and it
            // takes the form with fewer vector operations (sum_below_ahead).
            // o0c_v0-subbotin encode: about 17.7 cycles per byte, from 19.2
            // (AMD EPYC, family 25, model 1).
            const uint32_t next = src.get_byte_in_bounds();
            uint32_t next_cum = count_scan::sum_below_ahead(m.count, next, total);
            coder.coder_encode(cum, m.freq(c), total);
            count_scan::add_count(m.count, c, 1);
            next_cum += c < next;
            total += 1;
            if (total > limit) [[unlikely]] {
                m.rescale();
                total = m.total;
                next_cum = count_scan::sum_below(m.count, next, total);
            }
            c = next;
            cum = next_cum;
        }
        // The last byte: the model ends with it, so no update follows.
        assert(cum == count_scan::plain::sum_below(m.count, c));
        coder.coder_encode(cum, m.freq(c), total);
    }
    coder.coder_flush();
}

template <range_coder Coder>
void decode_file()
{
    table m;
    Coder coder;
    coder.coder_init_dec();
    ramd_writer dst;
    dst.attach();
    // The total and the increment of the byte just found, which the decoder
    // holds back until the next search has read the counts (count_scan::held),
    // are locals, not members of m: g++ keeps m's members in memory, and it
    // stored the total with the held byte value, so the next division's total
    // came through a store and a reload that waited for the search.
    uint32_t total = m.total;
    count_scan::held pending;
    while (!dst.full()) {
        // Only a damaged stream gives a target of total or more; it then
        // decodes as byte 255, which keeps the search inside the table.
        const uint32_t t = coder.coder_target(total);
        const count_scan::found f = count_scan::find_settling_at_most(m.count, t, 0, total - 1, pending);
        coder.coder_decode(f.cum, f.freq, total);
        pending = {f.s, 1};
        total += 1;
        if (total > limit) [[unlikely]] {
            count_scan::add_count(m.count, pending.late, pending.gain);
            pending = {};
            m.rescale();
            total = m.total;
        }
        dst.put_byte(f.s);
    }
}

}  // namespace o0c_v0
