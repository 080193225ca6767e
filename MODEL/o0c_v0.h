// o0c_v0: plain frequency table, order 0.
//
// One count per byte value, all starting at 1; total is their exact sum, so
// the 256 intervals fill [0, total) in byte-value order. Each coded byte adds
// 1 to its count. When total passes 65536 every count is halved, rounding up,
// so no count ever reaches 0. No cumulative table over all 256 counts is
// kept: the encoder forms the sum of the counts below the byte afresh, the
// decoder finds the first byte whose running sum from byte 0 exceeds the
// target, both from the sums of the rows of eight counts and the running
// sums within each row that the table keeps beside the counts (count_scan.h).
#pragma once

#include <cstdint>

#include "CODER/coder.h"
#include "IOLIB/io_ramd.h"
#include "MODEL/count_scan.h"

namespace o0c_v0 {

inline constexpr const char* component = "MODEL/o0c_v0";
inline constexpr uint32_t limit = 65536;

// The counts, each coded byte's increment held back by one byte
// (count_scan::held_table).
struct table {
    count_scan::held_table<1> counts{1};
    uint32_t total = 256;  // the sum of the counts, the held increment included

    KELVORO_STEP uint32_t freq(uint32_t c) const { return counts.get(c); }
    KELVORO_STEP uint32_t cum_below(uint32_t c) const { return counts.sum_below(c); }

    // The byte whose interval holds t < total.
    KELVORO_STEP count_scan::found find(uint32_t t) const { return counts.search(t, 0); }

    // Every step of the encoder reads the table first (cum, freq), then the
    // held increment goes to memory (after the loads, which so never wait
    // for it), then the byte is coded and its own increment held. The
    // decoder holds the increment of the row sums only (count_scan's
    // hold_row).
    KELVORO_STEP void settle() { counts.settle(); }
    KELVORO_STEP void add(uint32_t c)
    {
        counts.hold(c);
        total += 1;
        if (total > limit) [[unlikely]]
            rescale();
    }
    KELVORO_STEP void settle_row() { counts.settle_row(); }
    KELVORO_STEP void add_decoded(uint32_t c)
    {
        counts.hold_row(c);
        total += 1;
        if (total > limit) [[unlikely]] {
            counts.settle_row();
            rescale();
        }
    }

    // After hold or after settle_row; after settle_row nothing is held and
    // the settle() below touches only the table's sinks.
    void rescale()
    {
        counts.settle();
        total = 0;
        for (uint32_t s = 0; s < 256; ++s) {
            counts.count[s] -= counts.count[s] >> 1;
            total += counts.count[s];
        }
        counts.rebuild_rows();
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
        m.settle();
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
        m.counts.note_found(f.freq, m.total);
        m.settle_row();
        coder.coder_decode(f.cum, f.freq, m.total);
        m.add_decoded(f.s);
        dst.put_byte(f.s);
    }
}

}  // namespace o0c_v0
