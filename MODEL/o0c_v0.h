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

    // The decoder's search for the byte whose interval holds t < total. The
    // decoder holds back the increment of each byte that it finds until the
    // next search has read the counts (count_scan::held), which puts it into
    // memory; total includes it.
    count_scan::held pending;
    KELVORO_STEP count_scan::found find(uint32_t t)
    {
        count_scan::found f = count_scan::find_settling(count, t, 0, pending);
        pending = {};
        return f;
    }
    KELVORO_STEP void add_decoded(uint32_t c)
    {
        pending = {c, 1};
        total += 1;
        if (total > limit) [[unlikely]] {
            settle();
            rescale();
        }
    }
    void settle()
    {
        count[pending.late] += pending.gain;
        pending = {};
    }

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
    while (!dst.full()) {
        uint32_t t = coder.coder_target(m.total);
        // Only a damaged stream gives t >= total; it then decodes as byte 255,
        // which keeps the search inside the table.
        if (t >= m.total)
            t = m.total - 1;
        count_scan::found f = m.find(t);
        coder.coder_decode(f.cum, f.freq, m.total);
        m.add_decoded(f.s);
        dst.put_byte(f.s);
    }
}

}  // namespace o0c_v0
