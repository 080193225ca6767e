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
// Cost per byte: the encoder makes seven node steps and one sibling step, the
// decoder four steps of two levels each (see decode_walk); both update the
// nodes in the same walk that forms cum or finds the byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "CODER/coder.h"
#include "IOLIB/io_ramd.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace o0c_vs4 {

inline constexpr const char* component = "MODEL/o0c_vs4";
inline constexpr uint32_t increment = 16;
inline constexpr uint32_t limit = 65519;

// The decoder's descent goes two levels at a time. Below a node whose left
// half holds b, with a the left sum of its left child and c - b that of its
// right child (a <= b <= c), the four grandchildren's subtrees hold the
// remainders [0, a), [a, b), [b, c) and [c, ...) in order: a remainder r
// compared with a, b and c at once finds its grandchild in one step, where
// two turns take one after the other. The masks of the step are all ones
// where r is below the threshold; rank() is the grandchild, 0 to 3. The
// byte lies in the node's left half when r < b, in the left child's when
// r < a, in the right child's when b <= r < c.
struct quarter {
    uint32_t below_a, below_b, below_c;
    KELVORO_STEP uint32_t rank() const { return 3 + below_a + below_b + below_c; }
};

// The quarter turn: r drops by 0, a, b or c as it falls in the first,
// second, third or fourth subtree. This is the portable form; the x86-64
// descent makes it in three subtractions and three conditional moves, three
// cycles on r.
KELVORO_STEP quarter quarter_turn_plain(uint32_t& r, uint32_t a, uint32_t b, uint32_t c)
{
    quarter m{r < a ? ~0u : 0, r < b ? ~0u : 0, r < c ? ~0u : 0};
    r = r >= b ? (r >= c ? r - c : r - b) : (r >= a ? r - a : r);
    return m;
}

// The increments of the x86-64 descent by the rank k of a quarter turn: its
// node's (when k < 2), and its two children's as one 64-bit word, the left
// child's in the low half (when k = 0) and the right child's in the high half
// (when k = 2); the children's left sums are next to each other. And 4k, the
// offset that the turn's conditional moves pick for the next level's loads.
struct decode_increments {
    uint32_t node[4];
    uint64_t children[4];
    uint32_t offset[4];
};
alignas(64) inline constexpr decode_increments decode_steps = {
    {increment, increment, 0, 0}, {increment, 0, uint64_t(increment) << 32, 0}, {0, 4, 8, 12}};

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
    // The x86-64 decoder's scratch: the target, the five registers of the
    // compiler's that its block takes (decode_walk_x86), and the prefix of
    // levels 0-3 for the updates of levels 4-5.
    uint64_t scratch[7] = {};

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
    // coder. This is the encoder's walk where there is no AVX2, and the
    // reference of encode_walk_top, which keeps levels 0 to 3 off memory.
    KELVORO_STEP interval encode_walk(uint32_t c) { return encode_walk_from(0, c, 0); }

    // The encoder's walk from level `first` down, with cum holding what the
    // levels above it gave.
    KELVORO_STEP interval encode_walk_from(uint32_t first, uint32_t c, uint32_t cum)
    {
        assert(c < 256);
        assert(zero == 0);
        const path& w = paths.row[c];
        char* cells = reinterpret_cast<char*>(this);
        for (uint32_t k = first; k < 8; ++k)
            cum += load(cells + w.read[k]);
        for (uint32_t k = first; k < 7; ++k)
            store(cells + w.raise[k], load(cells + w.raise[k]) + increment);
        uint32_t freq = count[c];
        count[c] = freq + increment;
        return {cum, freq};
    }

#if defined(__AVX2__)
    // encode_walk with the top four levels (nodes 0 to 14) held in `top`
    // (see top_levels) instead of in left_sum, which stays stale for them
    // until top_levels::store: the same interval and the same updates.
    KELVORO_STEP interval encode_walk_top(uint32_t c, __m256i& top);

    // add_to_total(t) beside encode_walk_top: a rescale rebuilds the nodes
    // from the counts alone, and `top` is loaded afresh from them.
    KELVORO_STEP uint32_t add_to_total(uint32_t t, __m256i& top);
#endif

    // Decoder: the byte whose interval holds the target t, with the same
    // updates as encode_walk. A target in the unowned top unit or above it
    // (only a damaged stream gives one) turns right at every level and ends
    // on byte 255, with byte 255's interval.
    //
    // The descent takes four quarter turns: levels 0-1 (nodes 0, 1, 2),
    // 2-3, 4-5, and 6-7, the last over the level-6 node and the four counts
    // below it. Each turn adds the increment to those of its three nodes
    // whose left half holds the byte (and 0 to the others); the last one to
    // the byte's count.
    KELVORO_STEP uint32_t decode_walk(uint32_t t, interval& iv)
    {
#if defined(__x86_64__)
        return decode_walk_x86(t, iv);
#else
        return decode_walk_plain(t, iv);
#endif
    }

    // The portable form of the descent, and its reference in the tests.
    KELVORO_STEP uint32_t decode_walk_plain(uint32_t t, interval& iv)
    {
        uint32_t r = t;
        size_t p = 0;  // the prefix found so far: 0, 2, 4 then 6 bits
        for (uint32_t k = 0; k < 6; k += 2) {
            size_t node = (size_t(1) << k) - 1 + p;
            size_t left = (size_t(2) << k) - 1 + 2 * p;  // its left child
            uint32_t b = left_sum[node], a = left_sum[left], c = b + left_sum[left + 1];
            quarter m = quarter_turn_plain(r, a, b, c);
            left_sum[node] += increment & m.below_b;
            left_sum[left] += increment & m.below_a;
            left_sum[left + 1] += increment & (m.below_b ^ m.below_c);
            p = 4 * p + m.rank();
        }
        // Level 6, node 63 + p, over the counts 4p to 4p + 3.
        uint32_t b = left_sum[63 + p], a = count[4 * p], c = b + count[4 * p + 2];
        quarter m = quarter_turn_plain(r, a, b, c);
        left_sum[63 + p] += increment & m.below_b;
        size_t s = 4 * p + m.rank();
        iv.cum = t - r;
        iv.freq = count[s];
        count[s] += increment;
        return static_cast<uint32_t>(s);
    }

#if defined(__x86_64__)
    // The same descent on x86-64, as one block of assembly, so that the
    // registers go where the chain needs them: given the steps as separate
    // statements, g++ 12 keeps the coder's state in memory across the loop,
    // a store and a reload on the coder's chain at every byte. The block
    // takes rbx and r12 to r15 (the compiler's own, most often holding the
    // coder's state) by saving them in the tree's scratch and restoring them
    // at the end, off the chain. The scratch is reached through rdi, the
    // tree's address, which the block never changes: a memory operand of the
    // compiler's choosing could be addressed through one of the registers the
    // block has taken.
    //
    // Each quarter turn compares r with a, b and c and picks everything that
    // follows from the rank by two rounds of conditional moves straight from
    // the compares' flags: x by r >= a and y by r >= c side by side, then
    // r >= b ? y : x. So it picks its new r, the next level's thresholds
    // (levels 0-1, from nodes 3 to 14, read before t is known) or the offset
    // 4k of the next level's cells (levels 2-3 and 4-5: the loads take it as
    // their index beside a base formed from the prefix above, off the chain),
    // and at levels 6-7 cum and freq themselves, among cum0 + 0, a, b, c
    // (cum0 = t - r before the turn, formed while the counts load) and the
    // four counts. Each is ready two cycles after the compares; the rank as
    // a number (three subtractions with borrow after the compares, then an
    // address computation) took four or five, and a last subtraction for cum.
    // Levels 2-3 and 4-5 index the table of increments by their picked 4k;
    // levels 0-1 and 6-7 still form the rank, off the chain, for the bases of
    // the next loads and their updates, and for the byte. The c thresholds of
    // levels 2-3 are summed for all four 2-bit prefixes before t is known, so
    // that the compares of levels 2-3 need no addition after the pick.
    //
    // From t to cum and freq the chain is then 24 cycles by the latencies of
    // AMD EPYC, family 25, model 1: 3 for levels 0-1 (compare, two picks), 3
    // for levels 2-3, 5 for the loads of levels 4-5 (base + index), 4 for
    // their turn (c is an addition after the loads), 5 for the loads of
    // levels 6-7, and 4 for picking cum and freq.
    //
    // The updates of levels 2-3 and 4-5 are placed behind the next turn, the
    // updates of levels 0-1 behind their own: the scheduler of that processor
    // runs the oldest of the operations that are ready, and an update placed
    // ahead of a turn is ready just as the turn is and can take an arithmetic
    // unit from it, holding the chain back. A level's updates also come
    // after the next level's loads: a load placed behind a store whose address
    // is not yet known waits for it on this processor, even when the two cells
    // differ; ahead of the updates, the loads of the chain wait only for their
    // own addresses.
    KELVORO_STEP uint32_t decode_walk_x86(uint32_t t, interval& iv)
    {
        static_assert(offsetof(tree, count) == 508, "the assembly below reads count at left_sum + 508");
        static_assert(offsetof(decode_increments, offset) == 48, "the assembly below reads offset at 48");
        uint64_t cum = t, freq, s;
        asm(
            // Registers: rax t, rdi the tree, r15 the table of increments; rbx and
            // r12 to r15 are the compiler's, saved to the scratch and restored at
            // the end.
            "movq %%rbx, 8+%c[S](%%rdi)\n\t"
            "movq %%r12, 16+%c[S](%%rdi)\n\t"
            "movq %%r13, 24+%c[S](%%rdi)\n\t"
            "movq %%r14, 32+%c[S](%%rdi)\n\t"
            "movq %%r15, 40+%c[S](%%rdi)\n\t"
            "leaq %[K], %%r15\n\t"
            "movl %%eax, %c[S](%%rdi)\n\t"
            // Levels 0-1: a = node 1 -> r12, b = node 0 -> r13, c = b + node 2 ->
            // r14; the c of levels 2-3 for the prefixes 2 (nodes 5 + 12 -> r10) and
            // 3 (nodes 6 + 14 -> r9).
            "movl 4(%%rdi), %%r12d\n\t"
            "movl (%%rdi), %%r13d\n\t"
            "movl 8(%%rdi), %%r14d\n\t"
            "addl %%r13d, %%r14d\n\t"
            "movl 20(%%rdi), %%r10d\n\t"
            "addl 48(%%rdi), %%r10d\n\t"
            "movl 24(%%rdi), %%r9d\n\t"
            "addl 56(%%rdi), %%r9d\n\t"
            // The turn from t: by r >= c the right pair's r -> rsi and thresholds
            // of levels 2-3, a (node 11 or 13) -> r8, b (node 5 or 6) -> rcx, c ->
            // r10; the left pair's c (nodes 3 + 8 -> rbx, 4 + 10 -> r9); by r >= a
            // the left pair's r -> r11, a (node 7 or 9) -> r12, b (node 3 or 4) ->
            // r14, c -> rbx; by r >= b the one of the two. The rank k - 3 -> rdx.
            "movl %%eax, %%ecx\n\t"
            "subl %%r13d, %%ecx\n\t"
            "sbbq %%rdx, %%rdx\n\t"
            "movl %%eax, %%esi\n\t"
            "subl %%r14d, %%esi\n\t"
            "cmovbl %%ecx, %%esi\n\t"
            "movl 44(%%rdi), %%r8d\n\t"
            "cmovael 52(%%rdi), %%r8d\n\t"
            "movl 20(%%rdi), %%ecx\n\t"
            "cmovael 24(%%rdi), %%ecx\n\t"
            "cmovael %%r9d, %%r10d\n\t"
            "sbbq $0, %%rdx\n\t"
            "movl 12(%%rdi), %%ebx\n\t"
            "addl 32(%%rdi), %%ebx\n\t"
            "movl 16(%%rdi), %%r9d\n\t"
            "addl 40(%%rdi), %%r9d\n\t"
            "movl %%eax, %%r11d\n\t"
            "subl %%r12d, %%r11d\n\t"
            "cmovbl %%eax, %%r11d\n\t"
            "movl 28(%%rdi), %%r12d\n\t"
            "cmovael 36(%%rdi), %%r12d\n\t"
            "movl 12(%%rdi), %%r14d\n\t"
            "cmovael 16(%%rdi), %%r14d\n\t"
            "cmovael %%r9d, %%ebx\n\t"
            "sbbq $0, %%rdx\n\t"
            "cmpl %%r13d, %%eax\n\t"
            "cmovael %%esi, %%r11d\n\t"
            "cmovael %%r8d, %%r12d\n\t"
            "cmovael %%ecx, %%r14d\n\t"
            "cmovael %%r10d, %%ebx\n\t"
            // The updates of nodes 0, 1 and 2; for the 2-bit prefix h: 4h -> r13,
            // and the bases of levels 4-5, the tree + 16h -> r10 (node 15 + 4h at
            // 60) and the tree + 32h -> r9 (node 31 + 8h at 124).
            "movl 12(%%r15,%%rdx,4), %%r8d\n\t"
            "addl %%r8d, (%%rdi)\n\t"
            "movq 40(%%r15,%%rdx,8), %%r8\n\t"
            "addq %%r8, 4(%%rdi)\n\t"
            "leaq 12(,%%rdx,4), %%r13\n\t"
            "leaq (%%rdi,%%r13,4), %%r10\n\t"
            "leaq (%%rdi,%%r13,8), %%r9\n\t"
            // Levels 2-3 (r r11, a r12, b r14, c rbx): by r >= c the right pair's
            // r -> r8 and offset 8 or 12 -> rcx, by r >= a the left pair's r -> rdx
            // and offset 0 or 4 -> rax, by r >= b the one of the two: r -> rdx, 4k
            // -> rax. The loads of levels 4-5, b (node 15 + g, g = 4h + k) -> r14,
            // a (node 31 + 2g) -> r12, node 32 + 2g -> rbx; 4g -> r11.
            "movl $0, %%eax\n\t"
            "movl $8, %%ecx\n\t"
            "movl %%r11d, %%esi\n\t"
            "subl %%r14d, %%esi\n\t"
            "movl %%r11d, %%r8d\n\t"
            "subl %%ebx, %%r8d\n\t"
            "cmovbl %%esi, %%r8d\n\t"
            "cmovael 48+12(%%r15), %%ecx\n\t"
            "movl %%r11d, %%edx\n\t"
            "subl %%r12d, %%edx\n\t"
            "cmovbl %%r11d, %%edx\n\t"
            "cmovael 48+4(%%r15), %%eax\n\t"
            "cmpl %%r14d, %%r11d\n\t"
            "cmovael %%r8d, %%edx\n\t"
            "cmovael %%ecx, %%eax\n\t"
            "movl 60(%%r10,%%rax), %%r14d\n\t"
            "movl 124(%%r9,%%rax,2), %%r12d\n\t"
            "movl 128(%%r9,%%rax,2), %%ebx\n\t"
            "leaq (%%rax,%%r13,4), %%r11\n\t"
            // Levels 4-5 (r rdx, a r12, b r14, c = b + node 32 + 2g -> rbx): as
            // levels 2-3, r -> r8, 4k -> rcx. The bases of levels 6-7, the tree +
            // 16g -> r10 (node 63 + 4g at 252) and the tree + 64g -> r9 (the count
            // 16g at 508), and their loads: b (node 63 + q, q = 4g + k) -> r14, a
            // (the count 4q) -> r12, the count 4q + 2 -> rbx. Then the updates of
            // nodes 3 + h, 7 + 2h and 8 + 2h, by 4k of levels 2-3 (rax), placed
            // behind the turn so that they do not go ahead of it; cum0 = t - r ->
            // rax; 4q -> r13.
            "addl %%r14d, %%ebx\n\t"
            "movl $0, %%ecx\n\t"
            "movl $8, %%r10d\n\t"
            "movl %%edx, %%esi\n\t"
            "subl %%r14d, %%esi\n\t"
            "movl %%edx, %%r9d\n\t"
            "subl %%ebx, %%r9d\n\t"
            "cmovbl %%esi, %%r9d\n\t"
            "cmovael 48+12(%%r15), %%r10d\n\t"
            "movl %%edx, %%r8d\n\t"
            "subl %%r12d, %%r8d\n\t"
            "cmovbl %%edx, %%r8d\n\t"
            "cmovael 48+4(%%r15), %%ecx\n\t"
            "cmpl %%r14d, %%edx\n\t"
            "cmovael %%r9d, %%r8d\n\t"
            "cmovael %%r10d, %%ecx\n\t"
            "leaq (%%rdi,%%r11,4), %%r10\n\t"
            "leaq (,%%r11,8), %%r9\n\t"
            "leaq (%%rdi,%%r9,2), %%r9\n\t"
            "movl 252(%%r10,%%rcx), %%r14d\n\t"
            "movl 508(%%r9,%%rcx,4), %%r12d\n\t"
            "movl 516(%%r9,%%rcx,4), %%ebx\n\t"
            "movl (%%r15,%%rax), %%esi\n\t"
            "addl %%esi, 12(%%rdi,%%r13)\n\t"
            "movq 16(%%r15,%%rax,2), %%rsi\n\t"
            "addq %%rsi, 28(%%rdi,%%r13,2)\n\t"
            "movl %c[S](%%rdi), %%eax\n\t"
            "subl %%r8d, %%eax\n\t"
            "leaq (%%rcx,%%r11,4), %%r13\n\t"
            "movq %%r11, 48+%c[S](%%rdi)\n\t"
            // Levels 6-7 (r r8, a r12, b r14, the count 4q + 2 rbx, c -> r11): cum0
            // + b -> rdx, + a -> r10, + c -> rsi; by r >= a cum -> rax and freq ->
            // r12 (the count 4q or 4q + 1), by r >= c cum -> rdx and freq -> rbx
            // (the count 4q + 2 or 4q + 3), by r >= b the one of the two; the rank
            // k - 3 -> r10. Then the updates, behind the turn: those of levels 4-5
            // by their 4k (rcx) and 4g (from the scratch), of node 63 + q, and of
            // the byte's count, 4q + k -> r13.
            "leal (%%rax,%%r14), %%edx\n\t"
            "leal (%%rax,%%r12), %%r10d\n\t"
            "leal (%%rdx,%%rbx), %%esi\n\t"
            "leal (%%r14,%%rbx), %%r11d\n\t"
            "cmpl %%r12d, %%r8d\n\t"
            "cmovael %%r10d, %%eax\n\t"
            "sbbq %%r10, %%r10\n\t"
            "cmovael 512(%%r9,%%rcx,4), %%r12d\n\t"
            "cmpl %%r11d, %%r8d\n\t"
            "cmovael %%esi, %%edx\n\t"
            "cmovael 520(%%r9,%%rcx,4), %%ebx\n\t"
            "sbbq $0, %%r10\n\t"
            "cmpl %%r14d, %%r8d\n\t"
            "cmovael %%edx, %%eax\n\t"
            "cmovael %%ebx, %%r12d\n\t"
            "sbbq $0, %%r10\n\t"
            "movq 48+%c[S](%%rdi), %%r11\n\t"
            "movl (%%r15,%%rcx), %%esi\n\t"
            "addl %%esi, 60(%%rdi,%%r11)\n\t"
            "movq 16(%%r15,%%rcx,2), %%rsi\n\t"
            "addq %%rsi, 124(%%rdi,%%r11,2)\n\t"
            "movl 12(%%r15,%%r10,4), %%esi\n\t"
            "addl %%esi, 252(%%rdi,%%r13)\n\t"
            "leaq 3(%%r13,%%r10), %%r13\n\t"
            "addl $16, 508(%%rdi,%%r13,4)\n\t"
            "movl %%r12d, %%ecx\n\t"
            "movl %%r13d, %%edx\n\t"
            "movq 8+%c[S](%%rdi), %%rbx\n\t"
            "movq 16+%c[S](%%rdi), %%r12\n\t"
            "movq 24+%c[S](%%rdi), %%r13\n\t"
            "movq 32+%c[S](%%rdi), %%r14\n\t"
            "movq 40+%c[S](%%rdi), %%r15"

            : "+a"(cum), "=c"(freq), "=d"(s), "=m"(scratch), "+m"(left_sum), "+m"(count)
            : "D"(left_sum), [K] "m"(decode_steps), [S] "i"(offsetof(tree, scratch))
            : "rsi", "r8", "r9", "r10", "r11", "cc");
        iv.cum = static_cast<uint32_t>(cum);
        iv.freq = static_cast<uint32_t>(freq);
        assert(iv.freq + increment == count[s]);
        return static_cast<uint32_t>(s);
    }
#endif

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

#if defined(__AVX2__)
// The encoder's top four levels in one vector register: 15 nodes and a
// constant as sixteen 16-bit lanes, so that their reads and raises cost a
// multiply-add, a sum across the lanes and an add, on the vector units,
// instead of eight loads of cell offsets, four reads and four
// read-modify-writes of memory on the integer side, where the coder's chain
// runs (o0c_vs4-subbotin encodes in about 15.6 cycles per byte, AMD EPYC,
// family 25, model 1).
//
// Lane i < 15 holds left_sum[i] - 2^15 as a signed value (a node is below
// 2^16, since it is below total), so that the signed multiply-add reads it
// whole; lane 15 holds 2^14, and its weight of twice the number of nodes
// read adds back 2^15 for each of them.
namespace top_levels {

inline constexpr int16_t bias_lane = 1 << 14;

// For each top nibble g of a byte: the weight of each lane (1 for the nodes
// whose left sum goes into cum, and the count of them twice in lane 15), and
// the increment of each lane (for the nodes whose left half holds the byte).
struct tables {
    alignas(32) int16_t weight[16][16];
    alignas(32) int16_t raise[16][16];
};

constexpr tables make_tables()
{
    tables t{};
    for (uint32_t g = 0; g < 16; ++g) {
        uint32_t c = g << 4;
        int16_t reads = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t node = (1u << k) - 1 + (c >> (8 - k));
            if ((c >> (7 - k)) & 1) {
                t.weight[g][node] = 1;
                ++reads;
            } else {
                t.raise[g][node] = increment;
            }
        }
        t.weight[g][15] = static_cast<int16_t>(2 * reads);
    }
    return t;
}

inline constexpr tables steps = make_tables();

inline __m256i load(const tree& m)
{
    alignas(32) int16_t lanes[16];
    for (int i = 0; i < 15; ++i)
        lanes[i] = static_cast<int16_t>(m.left_sum[i] ^ 0x8000);
    lanes[15] = bias_lane;
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

inline void store(tree& m, __m256i top)
{
    alignas(32) uint16_t lanes[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), top);
    for (int i = 0; i < 15; ++i)
        m.left_sum[i] = lanes[i] ^ 0x8000u;
}

}  // namespace top_levels

KELVORO_STEP interval tree::encode_walk_top(uint32_t c, __m256i& top)
{
    assert(c < 256);
    assert(zero == 0);
    // The nibble's row of weights and increments is at 32 * (c >> 4) bytes.
    const size_t g = 2 * (c & 0xF0);
    const char* weight = reinterpret_cast<const char*>(top_levels::steps.weight) + g;
    const char* raise = reinterpret_cast<const char*>(top_levels::steps.raise) + g;
    __m256i sums = _mm256_madd_epi16(top, _mm256_load_si256(reinterpret_cast<const __m256i*>(weight)));
    top = _mm256_add_epi16(top, _mm256_load_si256(reinterpret_cast<const __m256i*>(raise)));
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    uint32_t cum = static_cast<uint32_t>(_mm_cvtsi128_si32(s));
    // Levels 4 to 6 and the sibling as in encode_walk.
    return encode_walk_from(4, c, cum);
}

KELVORO_STEP uint32_t tree::add_to_total(uint32_t t, __m256i& top)
{
    t += increment;
    if (t > limit) [[unlikely]] {
        rescale();
        t = total;
        top = top_levels::load(*this);
    }
    return t;
}
#endif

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
#if defined(__AVX2__)
    __m256i top = top_levels::load(m);
    while (src.more()) {
        uint32_t c = src.get_byte_in_bounds();
        interval iv = m.encode_walk_top(c, top);
        coder.coder_encode(iv.cum, iv.freq, total);
        total = m.add_to_total(total, top);
    }
#else
    while (src.more()) {
        uint32_t c = src.get_byte_in_bounds();
        interval iv = m.encode_walk(c);
        coder.coder_encode(iv.cum, iv.freq, total);
        total = m.add_to_total(total);
    }
#endif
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
