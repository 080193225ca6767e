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

struct table {
    alignas(32) uint32_t count[256];
    uint32_t total;

    table()
    {
        for (uint32_t& c : count)
            c = 1;
        total = 256;
    }

    void update(uint32_t c)
    {
        count[c] += 1;
        total += 1;
        if (total > limit)
            rescale();
    }

    void rescale()
    {
        total = 0;
        for (uint32_t& c : count) {
            c -= c >> 1;
            total += c;
        }
    }

    uint32_t cum_below(uint32_t c) const { return count_scan::sum_below(count, c, total); }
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
        coder.coder_encode(m.cum_below(c), m.count[c], m.total);
        m.update(c);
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
        count_scan::found f = count_scan::find_by_cum(m.count, t);
        coder.coder_decode(f.cum, m.count[f.s], m.total);
        m.update(f.s);
        dst.put_byte(f.s);
    }
}

}  // namespace o0c_v0
