// o0c_v1: frequency-sorted list, order 0.
//
// The 256 byte values stand in a list of (symbol, count) entries, roughly in
// order of decreasing count; position 0 is the head. The interval of the
// entry at position j is [sum of the counts in front of it, + its count), so
// the intervals follow list order and fill [0, total) without a gap. Counts
// start at 1 with the values in ascending order, and total at 256.
//
// Each coded byte adds 8 to its count and then moves one place toward the
// head if its count has become greater than its neighbour's there (an equal
// count does not move). The head is coded with cum 0, without a walk. Before
// each byte, if total has passed 65536, every count is halved rounding up
// (so none falls to 0) and the list is sorted again by a stable insertion
// sort on the halved counts. Because the test comes before the byte, a byte
// is always coded with total <= 65536 even though its own update may take
// total beyond it.
//
// Layout: the list is kept as parallel arrays (counts, symbols), plus the
// position of every byte value, so that the encoder goes straight to its
// entry and sums the counts in front of it in one data-parallel pass
// (count_scan.h), instead of comparing symbols along the way. The sums are the
// same as those of a walk from the head.
#pragma once

#include <cassert>
#include <cstdint>

#include "CODER/coder.h"
#include "IOLIB/io_ramd.h"
#include "MODEL/count_scan.h"

namespace o0c_v1 {

inline constexpr const char* component = "MODEL/o0c_v1";
inline constexpr uint32_t limit = 65536;
inline constexpr uint32_t increment = 8;

struct list {
    alignas(32) uint32_t count[256];  // count of the entry at each position
    uint8_t symbol[256];    // byte value of the entry at each position
    uint8_t position[256];  // position of each byte value
    uint32_t total;

    list()
    {
        for (uint32_t k = 0; k < 256; ++k) {
            count[k] = 1;
            symbol[k] = static_cast<uint8_t>(k);
            position[k] = static_cast<uint8_t>(k);
        }
        total = 256;
    }

    // The sum of the counts at positions 0 to j - 1.
    // Data-parallel and branch-free (count_scan.h); the head's 32 entries,
    // where most bytes of typical data stand, in a quarter of the work of a
    // pass over half the list.
    KELVORO_STEP uint32_t cum_before(uint32_t j) const
    {
        if (j < 32)
            return count_scan::sum_below_32(count, j);
        return count_scan::sum_below(count, j, total);
    }

    // The position whose interval holds t, and its cum; t < total.
    KELVORO_STEP uint32_t find(uint32_t t, uint32_t& cum) const
    {
        assert(t < total);
        // Skip whole groups of eight entries while their sum stays at or
        // below t, then step through the last group one entry at a time. The
        // groups end inside the list because all 256 counts add up to total.
        uint32_t j = 0;
        uint32_t acc = 0;
        for (;;) {
            uint32_t group = 0;
            for (uint32_t k = 0; k < 8; ++k)
                group += count[j + k];
            if (acc + group > t)
                break;
            acc += group;
            j += 8;
            assert(j < 256);
        }
        while (acc + count[j] <= t)
            acc += count[j++];
        cum = acc;
        return j;
    }

    // Adds the increment to the head's count.
    // A count changes by a vector store of its eight (count_scan::set_count)
    // when Vector is true, as the encoder does: its next sum reads the counts
    // with vector loads, which take a vector store's value from the store
    // queue but would wait for a scalar store to leave the core. The
    // decoder's search reads the head's count first and alone, which a
    // scalar store serves at once, so it changes counts with scalar stores.
    template <bool Vector>
    KELVORO_STEP void set(uint32_t j, uint32_t v)
    {
        if constexpr (Vector)
            count_scan::set_count(count, j, v);
        else
            count[j] = v;
    }

    template <bool Vector>
    KELVORO_STEP void raise_head()
    {
        set<Vector>(0, count[0] + increment);
        total += increment;
    }

    // Adds the increment to the count at position j > 0 and moves the entry
    // one place toward the head if its count is now the greater.
    template <bool Vector>
    KELVORO_STEP void raise(uint32_t j)
    {
        assert(j > 0 && j < 256);
        uint32_t f = count[j] + increment;
        total += increment;
        uint32_t in_front = count[j - 1];
        if (f > in_front) {
            uint8_t s = symbol[j];
            uint8_t t = symbol[j - 1];
            set<Vector>(j - 1, f);
            set<Vector>(j, in_front);
            symbol[j - 1] = s;
            symbol[j] = t;
            position[s] = static_cast<uint8_t>(j - 1);
            position[t] = static_cast<uint8_t>(j);
        } else {
            set<Vector>(j, f);
        }
    }

    // Halves every count, rounding up, and sorts the list by non-increasing
    // count; entries with equal counts keep their order.
    //
    // Out of line: expanded in the coding loops, its sort's registers made
    // g++ 12 keep the coder's low, range and code in stack slots across the
    // whole loop, a store and a reload on the chain of every step. Called
    // once in about 4090 bytes, it costs nothing measurable as a call.
    [[gnu::noinline]] void rescale()
    {
        total = 0;
        for (uint32_t k = 0; k < 256; ++k) {
            uint32_t f = count[k] - (count[k] >> 1);
            uint8_t s = symbol[k];
            total += f;
            // Positions 0 to k - 1 are halved and sorted already.
            uint32_t i = k;
            while (i > 0 && count[i - 1] < f) {
                count[i] = count[i - 1];
                symbol[i] = symbol[i - 1];
                --i;
            }
            count[i] = f;
            symbol[i] = s;
        }
        for (uint32_t k = 0; k < 256; ++k)
            position[symbol[k]] = static_cast<uint8_t>(k);
    }
};

template <range_coder Coder>
void encode_file()
{
    list m;
    Coder coder;
    coder.coder_init_enc();
    ramd_reader src;
    src.attach();
    // The bytes from one rescale to the next in a loop of their own, which
    // holds no call but the cold growth of the output: the coder's state
    // stays in registers across it (in the one loop with the call of
    // rescale() inside, g++ 12 still kept range and low in stack slots). The
    // rescale test stands before every byte, as in one loop.
    // o0c_v1-subbotin, cycles per byte (AMD EPYC, family 25, model 1):
    // text 17.6, random 41.9.
    while (src.more()) {
        if (m.total > limit)
            m.rescale();
        do {
            uint32_t c = src.get_byte_in_bounds();
            uint32_t j = m.position[c];
            if (j == 0) {
                coder.coder_encode(0, m.count[0], m.total);
                m.raise_head<true>();
            } else {
                coder.coder_encode(m.cum_before(j), m.count[j], m.total);
                m.raise<true>(j);
            }
        } while (src.more() && m.total <= limit);
    }
    coder.coder_flush();
}

template <range_coder Coder>
void decode_file()
{
    list m;
    Coder coder;
    coder.coder_init_dec();
    ramd_writer dst;
    dst.attach();
    // One loop: with rescale() out of line the coder's state stays in
    // registers here as well, and the inner loop of encode_file measured no
    // better in the decoder.
    while (!dst.full()) {
        if (m.total > limit)
            m.rescale();
        uint32_t t = coder.coder_target(m.total);
        uint32_t c;
        if (t < m.count[0]) {
            coder.coder_decode(0, m.count[0], m.total);
            c = m.symbol[0];
            m.raise_head<false>();
        } else {
            // Only a damaged stream gives t >= total; it then decodes as the
            // entry at position 255, which keeps the search inside the list.
            if (t >= m.total)
                t = m.total - 1;
            uint32_t cum;
            uint32_t j = m.find(t, cum);
            coder.coder_decode(cum, m.count[j], m.total);
            c = m.symbol[j];
            m.raise<false>(j);
        }
        dst.put_byte(c);
    }
}

}  // namespace o0c_v1
