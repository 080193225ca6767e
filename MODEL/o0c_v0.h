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
    KELVORO_STEP uint32_t cum_below(uint32_t c) const { return count_scan::sum_below(count, c, total); }

    KELVORO_STEP void add(uint32_t c)
    {
        count_scan::add_count(count, c, 1);
        total += 1;
        if (total > limit) [[unlikely]]
            rescale();
    }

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
    while (src.more()) {
        uint32_t c = src.get_byte_in_bounds();
        uint32_t cum = m.cum_below(c);
        uint32_t freq = m.freq(c);
        coder.coder_encode(cum, freq, m.total);
        m.add(c);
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
        uint32_t t = coder.coder_target(total);
        // Only a damaged stream gives t >= total; it then decodes as byte 255,
        // which keeps the search inside the table.
        if (t >= total)
            t = total - 1;
        const count_scan::found f = count_scan::find_settling(m.count, t, 0, pending);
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
