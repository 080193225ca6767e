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

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "CODER/coder.h"
#include "IOLIB/io_ramd.h"

namespace o0c_vs4 {

inline constexpr const char* component = "MODEL/o0c_vs4";
inline constexpr uint32_t increment = 16;
inline constexpr uint32_t limit = 65519;

// One turn of the decoder's descent at a node whose left half holds n:
// when r >= n the turn goes right, r drops by n and each `next` value takes
// its `if_right` counterpart. Returns all ones for a left turn, 0 for a right
// one. turn_plain is the portable form; turn is the same on x86 in one
// compare and a conditional move per value, which the compiler does not make
// of the plain form: the data decide the turn at random, so it must not be a
// branch, and g++ 12 makes a setae/neg/and sequence three operations longer
// on the descent's chain.
KELVORO_STEP uint32_t turn_plain(uint32_t& r, uint32_t n, uint32_t& next0, uint32_t if_right0,
                           uint32_t& next1, uint32_t if_right1, uint32_t& next2, uint32_t if_right2)
{
    bool go_right = r >= n;
    r = go_right ? r - n : r;
    next0 = go_right ? if_right0 : next0;
    next1 = go_right ? if_right1 : next1;
    next2 = go_right ? if_right2 : next2;
    return go_right ? 0 : ~0u;
}

KELVORO_STEP uint32_t turn(uint32_t& r, uint32_t n, uint32_t& next0, uint32_t if_right0,
                     uint32_t& next1, uint32_t if_right1, uint32_t& next2, uint32_t if_right2)
{
#if defined(__x86_64__) || defined(__i386__)
    uint32_t less = r - n;
    uint32_t left_mask;
    asm("cmpl %[n], %[r]\n\t"
        "cmovael %[less], %[r]\n\t"
        "cmovael %[a], %[x]\n\t"
        "cmovael %[b], %[y]\n\t"
        "cmovael %[c], %[z]\n\t"
        "sbbl %[mask], %[mask]"
        : [r] "+r"(r), [x] "+r"(next0), [y] "+r"(next1), [z] "+r"(next2), [mask] "=&r"(left_mask)
        : [n] "r"(n), [less] "r"(less), [a] "rm"(if_right0), [b] "rm"(if_right1), [c] "rm"(if_right2)
        : "cc");
    return left_mask;
#else
    return turn_plain(r, n, next0, if_right0, next1, if_right1, next2, if_right2);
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
    // The encoder's stand-ins: the cell a level reads when it adds nothing
    // to cum, and the cells the levels raise when they raise no node (one
    // per level, so that one byte's raises never queue behind each other).
    uint32_t zero = 0;
    uint32_t spare[7] = {};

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
    //
    // At each level the byte either reads its node into cum (bit 1) or raises
    // it (bit 0). The walk takes both cells of each level from its row of
    // `paths`: a level that reads nothing reads `zero`, and one that raises
    // nothing raises its own `spare` cell, so that every level is one load
    // added into cum and one add to memory, with no shift, mask or select.
    // The walk needs no result of the coder's, so its cost is its share of
    // the processor's ports beside the coder's chain: in loads and address
    // operations rather than arithmetic, it leaves the integer units to the
    // coder (o0c_vs4-subbotin: about 67 instructions and 18 cycles per byte,
    // AMD EPYC, family 25, model 1).
    KELVORO_STEP interval encode_walk(uint32_t c)
    {
        assert(c < 256);
        assert(zero == 0);
        const path& w = paths.row[c];
        char* cells = reinterpret_cast<char*>(this);
        uint32_t cum = 0;
        for (uint32_t k = 0; k < 8; ++k)
            cum += load(cells + w.read[k]);
        for (uint32_t k = 0; k < 7; ++k)
            store(cells + w.raise[k], load(cells + w.raise[k]) + increment);
        uint32_t freq = count[c];
        count[c] = freq + increment;
        return {cum, freq};
    }

    // Decoder: the byte whose interval holds the target t, with the same
    // updates as encode_walk. A target in the unowned top unit or above it
    // (only a damaged stream gives one) turns right at every level and ends
    // on byte 255, with byte 255's interval.
    //
    // The remainder r = t - (the cum of the node's subtree) is compared with
    // the node's left sum. The nodes are loaded two levels ahead: at each
    // node the left sums of its two children are at hand and those of its
    // four grandchildren (contiguous in heap order) are being loaded, and
    // the turn picks among them with conditional moves, so r passes each
    // level in a compare and a conditional move. The loads of a level wait
    // for the turn above it to give their address, and so still set the
    // pace: a loop of dependent descents takes about 33 cycles each (AMD
    // EPYC, family 25, model 1), against the 16 of its turns.
    KELVORO_STEP uint32_t decode_walk(uint32_t t, interval& iv)
    {
        uint32_t r = t;
        uint32_t i = 0;  // the node of this level, in heap order
        uint32_t n = left_sum[0];
        uint32_t c0 = left_sum[1];  // its children's left sums
        uint32_t c1 = left_sum[2];
        // Levels 0 to 4: the grandchildren are nodes 4i + 3 to 4i + 6.
        for (uint32_t k = 0; k < 5; ++k) {
            const uint32_t* g = &left_sum[4 * i + 3];
            uint32_t node = n, right = c1;
            n = c0, c0 = g[0], c1 = g[1];  // as if the turn goes left
            uint32_t left_mask = turn(r, node, n, right, c0, g[2], c1, g[3]);
            left_sum[i] += increment & left_mask;
            i = 2 * i + 2 + left_mask;  // 2i + 1 + the bit
        }
        // Level 5, node 31 + p: the grandchildren are the left leaves of the
        // 7-bit prefixes 4p to 4p + 3, count[8p], [8p + 2], [8p + 4], [8p + 6];
        // their right leaves come along, so that the byte's count is at hand
        // when the last turn is made instead of being loaded after it.
        uint32_t right_leaf0, right_leaf1;
        {
            const uint32_t* g = &count[8 * (i - 31)];
            uint32_t node = n, right = c1;
            n = c0, c0 = g[0], c1 = g[2];
            uint32_t left_mask = turn(r, node, n, right, c0, g[4], c1, g[6]);
            right_leaf0 = select(left_mask, g[1], g[5]);
            right_leaf1 = select(left_mask, g[3], g[7]);
            left_sum[i] += increment & left_mask;
            i = 2 * i + 2 + left_mask;
        }
        // Level 6, node 63 + p; then the leaf pair of the 7-bit prefix.
        uint32_t p = i - 63;
        uint32_t unused = 0;
        uint32_t node = n;
        uint32_t leaf = c0;  // the left leaf below the turn
        uint32_t left_mask = turn(r, node, leaf, c1, unused, 0, unused, 0);
        uint32_t right_leaf = select(left_mask, right_leaf0, right_leaf1);
        left_sum[i] += increment & left_mask;
        uint32_t pair = 2 * p + 1 + left_mask;
        uint32_t leaf_mask = turn(r, leaf, unused, 0, unused, 0, unused, 0);
        uint32_t c = 2 * pair + 1 + leaf_mask;
        iv.cum = t - r;
        iv.freq = select(leaf_mask, leaf, right_leaf);
        assert(iv.freq == count[c]);
        count[c] = iv.freq + increment;
        return c;
    }

    // a where mask is all ones, b where it is 0.
    KELVORO_STEP static uint32_t select(uint32_t mask, uint32_t a, uint32_t b) { return (a & mask) | (b & ~mask); }

    KELVORO_STEP static uint32_t load(const char* cell)
    {
        uint32_t v;
        std::memcpy(&v, cell, sizeof v);
        return v;
    }
    KELVORO_STEP static void store(char* cell, uint32_t v) { std::memcpy(cell, &v, sizeof v); }

    // Byte offsets into the tree of the cells that byte c's walk reads into
    // cum (levels 0 to 6, then its left sibling for odd c) and raises (levels
    // 0 to 6).
    struct path {
        uint16_t read[8];
        uint16_t raise[8];
    };
    struct path_table {
        path row[256];
    };
    static constexpr path_table make_paths();
    static const path_table paths;

    KELVORO_STEP void add_to_total() { total = add_to_total(total); }

    // The same for a total held outside the tree: t + the increment, or the
    // total of the halved counts when that passes the limit.
    KELVORO_STEP uint32_t add_to_total(uint32_t t)
    {
        t += increment;
        if (t > limit) [[unlikely]] {
            rescale();
            t = total;
        }
        return t;
    }
};

constexpr tree::path_table tree::make_paths()
{
    path_table t{};
    auto at = [](size_t offset, uint32_t index) { return static_cast<uint16_t>(offset + 4 * index); };
    for (uint32_t c = 0; c < 256; ++c) {
        path& w = t.row[c];
        for (uint32_t k = 0; k < 7; ++k) {
            uint16_t node = at(offsetof(tree, left_sum), (1u << k) - 1 + (c >> (8 - k)));
            bool right = (c >> (7 - k)) & 1;
            w.read[k] = right ? node : at(offsetof(tree, zero), 0);
            w.raise[k] = right ? at(offsetof(tree, spare), k) : node;
        }
        w.read[7] = (c & 1) ? at(offsetof(tree, count), c - 1) : at(offsetof(tree, zero), 0);
        w.raise[7] = 0;
    }
    return t;
}

inline constexpr tree::path_table tree::paths = tree::make_paths();

template <range_coder Coder>
void encode_file()
{
    tree m;
    Coder coder;
    coder.coder_init_enc();
    ramd_reader src;
    src.attach();
    // total in a local: the walk's writes through its cell offsets could
    // reach m.total as far as the compiler knows, which would put a store
    // and a reload of total into every step.
    uint32_t total = m.total;
    while (src.more()) {
        uint32_t c = src.get_byte_in_bounds();
        interval iv = m.encode_walk(c);
        coder.coder_encode(iv.cum, iv.freq, total);
        total = m.add_to_total(total);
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
