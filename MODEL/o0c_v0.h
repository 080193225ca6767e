// o0c_v0: plain frequency table, order 0.
//
// One count per byte value, all starting at 1; total is their exact sum, so
// the 256 intervals fill [0, total) in byte-value order. Each coded byte adds
// 1 to its count. When total passes 65536 every count is halved, rounding up,
// so no count ever reaches 0. No cumulative table is kept: the encoder sums
// the counts below the byte afresh, the decoder finds the first byte whose
// running sum from byte 0 exceeds the target (count_scan.h).
#pragma once

#include <cstdint>

#include "CODER/coder.h"
#include "IOLIB/io_ramd.h"
#include "MODEL/count_scan.h"

namespace o0c_v0 {

inline constexpr const char* component = "MODEL/o0c_v0";
inline constexpr uint32_t limit = 65536;

// The counts, with the increment of the last coded byte held back: `count`
// in memory lacks it, `late` names its byte, and every read adds it in, so
// the values passed to the coder are those of the plain table. The next
// byte's vector loads then read no count that was stored just before them:
// a store of one count cannot be forwarded to a load of the eight around it,
// so such a load waits until the store has left the core, and that put the
// table update on the coder's chain. The held increment goes to memory after
// the next byte's loads and before its coding step. Cycles per byte (AMD EPYC,
// Zen 2, 2 MiB, minimum of 9 passes): encoding text 42 -> 29, uniform random
// 36 -> 29; decoding text 105 -> 97 (6.3 -> 5.6 times the floor kernel).
struct table {
    alignas(32) uint32_t count[256];
    uint32_t late;   // the byte whose increment count[] lacks
    uint32_t total;  // the sum of the counts, the late increment included

    table()
    {
        for (uint32_t& c : count)
            c = 1;
        count[0] = 0;  // count[0] is 1 with the late increment
        late = 0;
        total = 256;
    }

    uint32_t freq(uint32_t c) const { return count[c] + (late == c); }

    uint32_t cum_below(uint32_t c) const
    {
        return count_scan::sum_below(count, c, total - 1) + (late < c);
    }

    // The byte whose interval holds t < total.
    count_scan::found find(uint32_t t) const { return count_scan::find_by_cum(count, t, late); }

    // The byte c has been read and coded from the table as it stood: the
    // held increment goes to memory and c's is held instead.
    void store_late() { count[late] += 1; }
    void hold(uint32_t c)
    {
        late = c;
        total += 1;
        if (total > limit) [[unlikely]]
            rescale();
    }

    void rescale()
    {
        store_late();
        total = 0;
        for (uint32_t& c : count) {
            c -= c >> 1;
            total += c;
        }
        count[0] -= 1;  // no count is 0 after halving
        late = 0;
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
        m.store_late();
        coder.coder_encode(cum, freq, m.total);
        m.hold(c);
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
        uint32_t freq = m.freq(f.s);
        m.store_late();
        coder.coder_decode(f.cum, freq, m.total);
        m.hold(f.s);
        dst.put_byte(f.s);
    }
}

}  // namespace o0c_v0
