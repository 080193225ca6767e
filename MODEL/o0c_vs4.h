// o0c_vs4: binary tree of left sums, order 0.
//
// One count per byte value, and a fixed binary tree over the eight bits of a
// byte, most significant bit first. Each of its 127 internal nodes holds the
// sum of the counts of its left half; the node of level k (0..6) for the
// prefix p (the top k bits) is left_sum[2^k - 1 + p], so the root is entry 0
// and the children of entry i are 2i + 1 (next bit 0) and 2i + 2 (next bit 1).
// Bit 0 has no node: the two sibling leaves count[2p] and count[2p + 1] are
// told apart by count[2p] itself.
//
// total is 1 + the sum of the counts. The extra unit belongs to no byte: the
// 256 intervals, in byte-value order, fill [0, total - 1) and the top unit
// [total - 1, total) stays empty. Each coded byte adds 16 to its count, to the
// nodes whose left half holds it and to total; when total passes 65519 the
// counts are halved (floor, but never below 1) and the tree is rebuilt.
//
// Cost per byte in both directions: seven node steps and one sibling step,
// with the nodes updated in the same walk that forms cum or finds the byte.
#pragma once

#include <cstdint>

#include "CODER/coder.h"
#include "IOLIB/io_ramd.h"

namespace o0c_vs4 {

inline constexpr const char* component = "MODEL/o0c_vs4";
inline constexpr uint32_t increment = 16;
inline constexpr uint32_t limit = 65519;

// One turn of the decoder's descent: go right when t >= split, which moves
// base to split and makes `next` the right child; returns all ones for a
// left turn and 0 for a right one. The data decide the turn at random, so it
// must not be a branch; g++ 12 makes it one for the plain conditional
// expressions, or a setae/neg/and sequence three operations longer on the
// descent's chain, so on x86 it is one compare and two conditional moves.
inline uint32_t turn(uint32_t t, uint32_t split, uint32_t& base, uint32_t& next, uint32_t right)
{
#if defined(__x86_64__) || defined(__i386__)
    uint32_t left_mask;
    asm("cmpl %[split], %[t]\n\t"
        "cmovael %[split], %[base]\n\t"
        "cmovael %[right], %[next]\n\t"
        "sbbl %[mask], %[mask]"
        : [base] "+r"(base), [next] "+r"(next), [mask] "=r"(left_mask)
        : [t] "r"(t), [split] "r"(split), [right] "r"(right)
        : "cc");
    return left_mask;
#else
    bool go_right = t >= split;
    base = go_right ? split : base;
    next = go_right ? right : next;
    return go_right ? 0 : ~0u;
#endif
}

// Makes the compiler take v as it stands: a sum built with it is formed in
// the order written. g++ 12 otherwise regroups the encoder's seven additions
// into a tree that keeps every node value alive at once, and the coder's
// state then goes to the stack for want of registers, a store and a reload
// on the coder's chain at every step. Encoding, text, cycles per byte (AMD
// EPYC, Zen 2, 2 MiB, minimum of 11 passes): o0c_vs4-subbotin 33 -> 27,
// o0c_vs4-shindler 57 -> 38.
inline void keep_in_register(uint32_t& v)
{
#if defined(__GNUC__)
    asm("" : "+r"(v));
#endif
}

// The interval of one byte: [cum, cum + freq) of total.
struct interval {
    uint32_t cum, freq;
};

struct tree {
    uint32_t left_sum[127];
    uint32_t count[256];
    uint32_t total;

    // All counts 1: every count starts at 2 and is halved once.
    tree()
    {
        for (uint32_t& c : count)
            c = 2;
        rescale();
    }

    // Halves every count (floor, at least 1) and rebuilds the nodes and total.
    void rescale()
    {
        for (uint32_t& n : left_sum)
            n = 0;
        total = 1;
        for (uint32_t s = 0; s < 256; ++s) {
            uint32_t c = count[s] >> 1;
            if (c == 0)
                c = 1;
            count[s] = c;
            for (uint32_t k = 0; k < 7; ++k)
                if (((s >> (7 - k)) & 1) == 0)
                    left_sum[(1u << k) - 1 + (s >> (8 - k))] += c;
            total += c;
        }
    }

    // Encoder: the interval of byte c as the counts stand, while adding the
    // increment to every node on c's path whose left half holds c and to
    // count[c]. A node that is increased is not read for this byte.
    interval encode_walk(uint32_t c)
    {
        assert(c < 256);
        uint32_t cum = 0;
        uint32_t i = 0;
        for (uint32_t k = 0; k < 7; ++k) {
            uint32_t bit = (c >> (7 - k)) & 1;
            uint32_t n = left_sum[i];
            cum += n & (0u - bit);
            keep_in_register(cum);
            left_sum[i] = n + (increment & (bit - 1));
            i = 2 * i + 1 + bit;
        }
        cum += count[c & ~1u] & (0u - (c & 1));  // the left sibling, for odd c
        uint32_t freq = count[c];
        count[c] = freq + increment;
        return {cum, freq};
    }

    // Decoder: the byte whose interval holds the target t, with the same
    // updates as encode_walk. A target in the unowned top unit or above it
    // (only a damaged stream gives one) turns right at every level and ends
    // on byte 255, with byte 255's interval.
    //
    // The descent compares t with the first value of the node's right half,
    // base + left_sum, where base is the cum of the node's subtree; a turn to
    // the right moves base there. The two children of each node are loaded
    // before the turn at the node is known, and the turn picks one of them
    // without a branch, so no level waits for a load it has only just
    // learned the address of. Decoding, cycles per byte (AMD EPYC, Zen 2, 2
    // MiB, text, minimum of 11 passes): o0c_vs4-subbotin 106 -> 83 (5.9 ->
    // 4.8 times the floor kernel), o0c_vs4-shindler 107 -> 83.
    uint32_t decode_walk(uint32_t t, interval& iv)
    {
        uint32_t base = 0;
        uint32_t i = 0;  // the node of this level, in heap order
        uint32_t n = left_sum[0];
        for (uint32_t k = 0; k < 6; ++k) {
            uint32_t next = left_sum[2 * i + 1];
            uint32_t right = left_sum[2 * i + 2];
            uint32_t left_mask = turn(t, base + n, base, next, right);
            left_sum[i] = n + (increment & left_mask);
            i = 2 * i + 2 + left_mask;  // 2i + 1 + the bit
            n = next;
        }
        // Level 6: node 63 + p for the 6-bit prefix p; the left leaf below
        // its turn is count[4p] or count[4p + 2].
        uint32_t p = i - 63;
        uint32_t leaf = count[4 * p];
        uint32_t left_mask = turn(t, base + n, base, leaf, count[4 * p + 2]);
        left_sum[i] = n + (increment & left_mask);
        uint32_t pair = 2 * p + 1 + left_mask;  // the 7-bit prefix
        uint32_t unused = 0;
        uint32_t c = 2 * pair + 1 + turn(t, base + leaf, base, unused, 0);
        iv.cum = base;
        iv.freq = count[c];
        count[c] = iv.freq + increment;
        return c;
    }

    void add_to_total()
    {
        total += increment;
        if (total > limit)
            rescale();
    }
};

template <range_coder Coder>
void encode_file()
{
    tree m;
    Coder coder;
    coder.coder_init_enc();
    ramd_reader src;
    src.attach();
    while (src.more()) {
        uint32_t c = src.get_byte_in_bounds();
        interval iv = m.encode_walk(c);
        coder.coder_encode(iv.cum, iv.freq, m.total);
        m.add_to_total();
    }
    coder.coder_flush();
}

template <range_coder Coder>
void decode_file()
{
    tree m;
    Coder coder;
    coder.coder_init_dec();
    ramd_writer dst;
    dst.attach();
    while (!dst.full()) {
        uint32_t t = coder.coder_target(m.total);
        interval iv;
        uint32_t c = m.decode_walk(t, iv);
        coder.coder_decode(iv.cum, iv.freq, m.total);
        m.add_to_total();
        dst.put_byte(c);
    }
}

}  // namespace o0c_vs4
