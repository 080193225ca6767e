// count_scan: sums over a table of 256 byte counts, for the models that keep
// no cumulative table: every sum is formed afresh from the counts.
//
//   sum_below(count, c, sum_all)  = count[0] + ... + count[c - 1]
//   sum_below_ahead(count, c, sum_all)
//                                 = the same, with fewer vector operations and a
//                                   longer latency, for a sum formed a byte ahead
//   sum_below_32(count, j)        = the same for j < 32, in a quarter of the work
//   cum_below(count, c, below, above)
//                                 = below + count[0] + ... + count[c - 1]
//                                   modulo 2^16, with above = below + the sum
//                                   of all counts, each below 2^16
//   find_settling(count, t, below, h)
//                                 = the first s with below + count[0] + ... +
//                                   count[s] > t, with its cum and freq, the
//                                   increment h that memory lacks included
//                                   (it then goes to memory); plain::find is
//                                   the walk without one
//   find_settling_at_most(count, t, below, last, h)
//                                 = the same for min(t, last)
//   add_count, set_count          = count[j] += gain, count[j] = v, written so
//                                   that the vector loads of the next sums
//                                   take the new value from the store
//
// Counts may be 0 (an unseen byte value owns no interval) and are unsigned
// 32-bit; every sum of them must stay below 2^31, which holds for every model
// (their totals are at most 2^16 plus one increment).
//
// Every function is noexcept. g++ 12 takes the x86 vector built-ins as calls
// that may throw, so without it each coding loop that uses them holds an
// exception path that destroys the coder, and the coder's low and range then
// live in memory for the whole loop: a store and a reload on the coder's
// chain of dependent steps for every byte.
//
// Every operation has two forms that give the same results: the plain loops
// (namespace plain) and, where the build has AVX2, data-parallel branch-free
// ones (namespace avx2) whose cost does not depend on the byte value and
// which never mispredict. The unqualified names take the AVX2 form where it
// exists; the tests hold each pair against each other.
#pragma once

#include <cassert>
#include <cstdint>

#include "CODER/coder.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace count_scan {

// The result of a search: byte value s, cum = count[0] + ... + count[s - 1]
// and freq = count[s].
struct found {
    uint32_t s;
    uint32_t cum;
    uint32_t freq;
};

// An increment that the table in memory still lacks: gain for byte late
// (gain 0: none). The decoder adds the count of the byte that it has just
// found only after the next search has read the counts, so that those reads
// never wait for the store, whose address was not known until the search
// ended; the search adds the increment in where it reads it.
struct held {
    uint32_t late = 0;
    uint32_t gain = 0;
};

// min(t, last) for a target that exceeds last only on a damaged stream, by
// a branch that is then never taken: predicted, it keeps the bound off the
// chain of dependent steps from the coder's division to the search, where a
// compare and a conditional move, or a vector minimum, lie on it for every
// byte. The empty asm keeps the compiler from turning the branch into a
// conditional move.
KELVORO_STEP uint32_t at_most(uint32_t t, uint32_t last) noexcept
{
    if (t > last) [[unlikely]] {
        t = last;
        asm("" : "+r"(t));
    }
    return t;
}

namespace plain {

KELVORO_STEP uint32_t sum_below(const uint32_t* count, uint32_t c) noexcept
{
    uint32_t cum = 0;
    for (uint32_t s = 0; s < c; ++s)
        cum += count[s];
    return cum;
}

KELVORO_STEP uint32_t cum_below(const uint32_t* count, uint32_t c, uint32_t below) noexcept
{
    return below + sum_below(count, c);
}

// The first s whose running sum, started at below, exceeds t: the walk from
// byte value 0. below <= t < below + the sum of all counts.
KELVORO_STEP found find(const uint32_t* count, uint32_t t, uint32_t below) noexcept
{
    assert(below <= t);
    uint32_t s = 0;
    uint32_t sum = below + count[0];
    while (sum <= t) {
        ++s;
        assert(s < 256);
        sum += count[s];
    }
    return {s, sum - count[s], count[s]};
}

// find() after the held increment has gone to memory (a count of the table
// that `count` points to).
KELVORO_STEP found find_settling(uint32_t* count, uint32_t t, uint32_t below, held h) noexcept
{
    count[h.late] += h.gain;
    return find(count, t, below);
}

// find_settling() for min(t, last).
KELVORO_STEP found find_settling_at_most(uint32_t* count, uint32_t t, uint32_t below, uint32_t last, held h) noexcept
{
    return find_settling(count, t < last ? t : last, below, h);
}

// count[j] += gain.
KELVORO_STEP void add_count(uint32_t* count, uint32_t j, uint32_t gain) noexcept { count[j] += gain; }

// count[j] = v.
KELVORO_STEP void set_count(uint32_t* count, uint32_t j, uint32_t v) noexcept { count[j] = v; }

}  // namespace plain

#if defined(__AVX2__)

namespace avx2 {

KELVORO_STEP __m256i lanes_from(int first) noexcept { return _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(first)); }

KELVORO_STEP __m256i load(const uint32_t* p) noexcept { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

KELVORO_STEP uint32_t hsum(__m256i v) noexcept
{
    __m128i x = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(x));
}

// Inclusive prefix sums of the eight lanes.
KELVORO_STEP __m256i prefix8(__m256i x) noexcept
{
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
    // Carry the low half's total into every lane of the high half.
    __m256i low_total = _mm256_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 3, 3));
    return _mm256_add_epi32(x, _mm256_permute2x128_si256(low_total, low_total, 0x08));
}

KELVORO_STEP __m128i load128(const uint32_t* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Inclusive prefix sums of the eight 16-bit lanes, modulo 2^16.
KELVORO_STEP __m128i prefix16(__m128i x) noexcept
{
    x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
    return _mm_add_epi16(x, _mm_slli_si128(x, 8));
}

// The lane masks of add_count: loaded from lane 7 - (j & 7), eight lanes
// hold -1 in lane j & 7 and 0 in the others.
struct unit_window_table {
    alignas(64) int32_t lane[16];
};
inline constexpr unit_window_table unit_window = {{0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0}};

// count[j] += gain as a vector add over the aligned eight counts around it:
// the next sums read the table with vector loads, which take their values
// from a vector store, where a scalar store inside a vector load cannot be
// forwarded and the load waits until the store has left the core. The lane
// mask is a load from a sliding window, three operations fewer than a
// compare of broadcast lane numbers for every coded byte. `count` is aligned
// to 32 bytes.
KELVORO_STEP void add_count(uint32_t* count, uint32_t j, uint32_t gain) noexcept
{
    __m256i* block = reinterpret_cast<__m256i*>(count + (j & ~7u));
    const __m256i at_j = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(unit_window.lane + (~j & 7)));
    const __m256i add = _mm256_and_si256(at_j, _mm256_set1_epi32(static_cast<int32_t>(gain)));
    _mm256_store_si256(block, _mm256_add_epi32(_mm256_load_si256(block), add));
}

// count[j] = v as a vector store of the aligned eight counts around it, for
// a table that vector loads read next (see add_count). `count` is aligned to 32
// bytes.
KELVORO_STEP void set_count(uint32_t* count, uint32_t j, uint32_t v) noexcept
{
    __m256i* block = reinterpret_cast<__m256i*>(count + (j & ~7u));
    __m256i at_j = _mm256_cmpeq_epi32(lanes_from(0), _mm256_set1_epi32(static_cast<int32_t>(j & 7)));
    _mm256_store_si256(block, _mm256_blendv_epi8(_mm256_load_si256(block), _mm256_set1_epi32(static_cast<int32_t>(v)), at_j));
}

// The lane numbers that _mm256_packus_epi32(count + 16j, count + 16j + 8)
// leaves its counts in: each 128-bit half takes four counts of the first
// vector and then four of the second. pair_lanes[0][j] holds, in each 16-bit
// lane, the byte value (within the half table) of the count that lands there;
// pair_lanes[1][j] holds 127 minus that value, so that one signed compare
// against a bound selects the lanes below the bound in the one case and the
// lanes from it upwards in the other.
struct pair_lane_table {
    alignas(32) int16_t lane[2][8][16];
};
inline constexpr pair_lane_table pair_lanes = [] {
    pair_lane_table t{};
    for (int j = 0; j < 8; ++j)
        for (int l = 0; l < 16; ++l) {
            // Lanes 0-3: counts 0-3 of the pair, 4-7: 8-11, 8-11: 4-7, 12-15: 12-15.
            int v = 16 * j + (l & 3) + ((l & 4) ? 8 : 0) + ((l & 8) ? 4 : 0);
            t.lane[0][j][l] = static_cast<int16_t>(v);
            t.lane[1][j][l] = static_cast<int16_t>(127 - v);
        }
    return t;
}();

// The sum of the sixteen 16-bit lanes of v, modulo 2^16.
KELVORO_STEP uint32_t hsum16(__m256i v) noexcept
{
    __m128i x = _mm_add_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    x = _mm_add_epi16(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
    x = _mm_add_epi16(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
    x = _mm_add_epi16(x, _mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(x)) & 0xFFFF;
}

// The bound that sum_of_half compares its lanes' values with, by byte value:
// c below 128 (lanes below c), else 256 - c (lanes whose 127 - v is below
// it). One broadcast load, where forming it from c took a dozen scalar
// operations of the encoder's every byte.
struct half_bound_table {
    alignas(64) int16_t bound[256];
};
inline constexpr half_bound_table half_bounds = [] {
    half_bound_table t{};
    for (int c = 0; c < 256; ++c)
        t.bound[c] = static_cast<int16_t>(c < 128 ? c : 256 - c);
    return t;
}();

// The sum of the half of the table that holds fewer terms: below c when
// c < 128, else from c upwards (sum_below then gives sum_all minus it).
// Each pair of count vectors is packed to one vector of sixteen 16-bit lanes
// (every count is below 2^16), masked by one compare of the lanes' byte
// values with a bound, and added in 16 bits: four vector operations per
// sixteen counts, whatever the byte value, where the loop makes up to 255
// scalar adds and mispredicts its exit. The lanes may wrap; their sum is
// taken modulo 2^16, which is exact because the part summed is below 2^16
// (the bounds of the unqualified sum_below).
// o0c_v0-subbotin encode: about 20 cycles per byte (AMD EPYC, family 25,
// model 1).
//
// Folded (the form of sum_below_ahead), each masked pair goes through one
// vpmaddwd with the mask (-1 or 0 in every lane) into eight 32-bit sums of
// two counts, negated, which are added in 32 bits: the multiplication runs
// on the vector ports that the packing, compares and adds do not hold, and
// the final reduction starts from eight lanes, not sixteen, at two cycles
// more latency. The products take the counts as signed 16-bit values; the
// sum is again taken modulo 2^16, where that makes no difference.
template <bool folded = false>
KELVORO_STEP uint32_t sum_of_half(const uint32_t* count, uint32_t c) noexcept
{
    assert(c < 256);
    // The half and its lane values both follow from c & 128, with no select,
    // which g++ turns into a branch that mispredicts on every other byte of
    // random data: pair_lanes.lane[1] lies 128 lanes past lane[0].
    const uint32_t upper = c & 128;
    const uint32_t* half = count + upper;
    const __m256i bound = _mm256_set1_epi16(half_bounds.bound[c]);
    const int16_t(*lanes)[16] = reinterpret_cast<const int16_t(*)[16]>(&pair_lanes.lane[0][0][0] + upper);
    __m256i a0 = _mm256_setzero_si256();
    __m256i a1 = _mm256_setzero_si256();
    for (int j = 0; j < 8; j += 2) {
        const __m256i p0 = _mm256_packus_epi32(load(half + 16 * j), load(half + 16 * j + 8));
        const __m256i p1 = _mm256_packus_epi32(load(half + 16 * j + 16), load(half + 16 * j + 24));
        const __m256i m0 = _mm256_cmpgt_epi16(bound, _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[j])));
        const __m256i m1 = _mm256_cmpgt_epi16(bound, _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[j + 1])));
        if constexpr (folded) {
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(p0, m0));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(p1, m1));
        } else {
            a0 = _mm256_add_epi16(a0, _mm256_and_si256(p0, m0));
            a1 = _mm256_add_epi16(a1, _mm256_and_si256(p1, m1));
        }
    }
    if constexpr (folded)
        return (0u - hsum(_mm256_add_epi32(a0, a1))) & 0xFFFF;
    else
        return hsum16(_mm256_add_epi16(a0, a1));
}

// count[0] + ... + count[c - 1] from sum_of_half (folded or not).
template <bool folded = false>
KELVORO_STEP uint32_t sum_below(const uint32_t* count, uint32_t c, uint32_t sum_all) noexcept
{
    const uint32_t s = sum_of_half<folded>(count, c);
    return c & 128 ? sum_all - s : s;
}

// sum_below from the folded sum_of_half.
KELVORO_STEP uint32_t sum_below_ahead(const uint32_t* count, uint32_t c, uint32_t sum_all) noexcept
{
    return sum_below<true>(count, c, sum_all);
}

KELVORO_STEP uint32_t sum_below_32(const uint32_t* count, uint32_t j) noexcept
{
    const __m256i jv = _mm256_set1_epi32(static_cast<int32_t>(j));
    __m256i acc = _mm256_setzero_si256();
    for (int k = 0; k < 4; ++k)
        acc = _mm256_add_epi32(acc, _mm256_and_si256(load(count + 8 * k), _mm256_cmpgt_epi32(jv, lanes_from(8 * k))));
    return hsum(acc);
}

// The multipliers of cum_below, one row of sixteen 16-bit lanes for each pair
// of count vectors that it packs (in the lanes' order of pair_lanes), by d,
// the place of the bound c within the half minus the first byte value of the
// pair: in the lower half, 1 for the lanes whose byte value lies below the
// bound and 0 for the others (row 112 + d); in the upper half, -1 for the
// lanes from the bound upwards and 0 below it (row 368 + d). d runs from
// -112 to 127, so that the rows of one byte's eight pairs lie 16 rows apart
// from the row of c + (c & 128) upwards and need no bound of their own. The
// rows 240 to 255 are never read. 15.5 KiB.
struct half_multiplier_table {
    alignas(64) int16_t lane[496][16];
};
inline constexpr half_multiplier_table half_multipliers = [] {
    half_multiplier_table t{};
    for (int d = -112; d < 128; ++d)
        for (int l = 0; l < 16; ++l) {
            const int v = (l & 3) + ((l & 4) ? 8 : 0) + ((l & 8) ? 4 : 0);
            t.lane[112 + d][l] = static_cast<int16_t>(v < d ? 1 : 0);
            t.lane[368 + d][l] = static_cast<int16_t>(v >= d ? -1 : 0);
        }
    return t;
}();

// below + count[0] + ... + count[c - 1] from the half of the table that holds
// fewer terms, as sum_of_half, with the mask and the sign of each lane in one
// multiplier: each packed pair goes through one vpmaddwd with its row of
// half_multipliers, a load and no compare, into eight 32-bit sums of two
// products. The lower half's products are the counts below c, the upper
// half's the negated counts from c upwards, so the sum is added to below or
// to above with no subtraction. The counts are taken as signed 16-bit values
// and the result modulo 2^16, which is the sum modulo 2^16 for every count
// below 2^16 (the packing saturates none), whatever the part summed.
KELVORO_STEP uint32_t cum_below(const uint32_t* count, uint32_t c, uint32_t below, uint32_t above) noexcept
{
    assert(c < 256);
    const uint32_t upper = c & 128;
    const uint32_t* half = count + upper;
    // The rows' address in one register, read at eight fixed offsets: left
    // to itself, g++ 12 keeps the table's address and the scaled c apart and
    // steps the first down by 512 bytes between the loads, seven operations
    // more.
    const int16_t(*rows)[16] = half_multipliers.lane + (c + upper);
    asm("" : "+r"(rows));
    __m256i m[8];
    for (int j = 0; j < 8; ++j) {
        const __m256i p = _mm256_packus_epi32(load(half + 16 * j), load(half + 16 * j + 8));
        m[j] = _mm256_madd_epi16(p, _mm256_load_si256(reinterpret_cast<const __m256i*>(rows[16 * (7 - j)])));
    }
    const __m256i a = _mm256_add_epi32(_mm256_add_epi32(m[0], m[1]), _mm256_add_epi32(m[2], m[3]));
    const __m256i b = _mm256_add_epi32(_mm256_add_epi32(m[4], m[5]), _mm256_add_epi32(m[6], m[7]));
    const uint32_t base = upper ? above : below;
    return (base + hsum(_mm256_add_epi32(a, b))) & 0xFFFF;
}

// Lane i: the sum of the eight lanes of v[i]. Each pair of vectors is first
// folded to four sums each (the high half onto the low half, across the two
// 128-bit halves, by one permute and one blend), then two such pairs to two
// sums each and two of those to one, within the 128-bit halves. The vectors
// are taken in the order that leaves lane i with v[i].
KELVORO_STEP __m256i lane_sums(const __m256i* v) noexcept
{
    auto fold = [v](int lo, int hi) {
        return _mm256_add_epi32(_mm256_permute2x128_si256(v[lo], v[hi], 0x21), _mm256_blend_epi32(v[lo], v[hi], 0xF0));
    };
    const __m256i r04 = fold(0, 4);
    const __m256i r15 = fold(1, 5);
    const __m256i r26 = fold(2, 6);
    const __m256i r37 = fold(3, 7);
    // Lanes [0, 1, 0, 1 | 4, 5, 4, 5]: two sums of each.
    const __m256i r0145 = _mm256_add_epi32(_mm256_unpacklo_epi32(r04, r15), _mm256_unpackhi_epi32(r04, r15));
    const __m256i r2367 = _mm256_add_epi32(_mm256_unpacklo_epi32(r26, r37), _mm256_unpackhi_epi32(r26, r37));
    return _mm256_add_epi32(_mm256_unpacklo_epi64(r0145, r2367), _mm256_unpackhi_epi64(r0145, r2367));
}

// The sums of the 16 rows of sixteen counts, row g = 2i + q in lane i of
// r[q] (see search).
KELVORO_STEP void row_sums(const uint32_t* count, __m256i (&r)[2]) noexcept
{
    for (int q = 0; q < 2; ++q) {
        __m256i v[8];
        for (int i = 0; i < 8; ++i)
            v[i] = _mm256_add_epi32(load(count + 16 * (2 * i + q)), load(count + 16 * (2 * i + q) + 8));
        r[q] = lane_sums(v);
    }
}

// The step of search() inside row g: the first s of the row whose running
// sum exceeds t, given t in every lane of tv and in every lane of base the
// counts below the row, with every count already in memory.
KELVORO_STEP found search_row(const uint32_t* count, uint32_t g, __m256i tv, __m256i base) noexcept
{
    assert(g < 16);
    // Inside the row in 16-bit lanes, half the vector work of 32-bit ones
    // and no add across 128-bit halves: the row's sum is below 2^16 (in
    // o0c_v0 and o0c_v1 the total is at most 2^16 and the other 240 counts
    // are at least 1 each; a table with an escape below it, whose counts
    // sum to less than 2^16, also qualifies), so its prefix sums are exact. d = t - base is below the row's sum; a
    // byte's running sum does not exceed t exactly when its prefix sum in the
    // row does not exceed d.
    const uint32_t* row = count + 16 * g;
    assert(plain::sum_below(row, 16) < 65536);
    const __m128i lo = _mm_packus_epi32(load128(row), load128(row + 4));
    const __m128i hi = _mm_packus_epi32(load128(row + 8), load128(row + 12));
    const __m128i run_lo = prefix16(lo);
    const __m128i run_hi = _mm_add_epi16(prefix16(hi), _mm_shuffle_epi8(run_lo, _mm_set1_epi16(0x0F0E)));
    // d in every 16-bit lane.
    __m128i d = _mm256_castsi256_si128(_mm256_sub_epi32(tv, base));
    d = _mm_or_si128(d, _mm_slli_epi32(d, 16));
    const __m128i in_lo = _mm_cmpeq_epi16(_mm_max_epu16(run_lo, d), d);
    const __m128i in_hi = _mm_cmpeq_epi16(_mm_max_epu16(run_hi, d), d);
    const uint32_t k = static_cast<uint32_t>(__builtin_popcount(_mm_movemask_epi8(_mm_packs_epi16(in_lo, in_hi))));
    assert(k < 16);
    const uint32_t s = 16 * g + k;
    // The row's counts below s: the largest prefix sum that does not exceed
    // d, or 0. The prefix sums ascend, so it is the largest selected lane,
    // which one horizontal minimum of the complements gives. cum is base +
    // 0xFFFF - that minimum: the 0xFFFF goes to base, which is ready long
    // before, and the minimum only loses its index bits, where its
    // complement took a not and the zero extension before the add.
    const __m128i top = _mm_max_epu16(_mm_and_si128(in_lo, run_lo), _mm_and_si128(in_hi, run_hi));
    const uint32_t least =
        static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(top, _mm_set1_epi32(-1))))) & 0xFFFF;
    const uint32_t cum = (static_cast<uint32_t>(_mm256_cvtsi256_si32(base)) + 0xFFFF) - least;
    // freq is read at k from the row's address, which is ready before k:
    // count + s would add 16g to k on the way from k to the load.
    return {s, cum, row[k]};
}

// The first s with below + count[0] + ... + count[s] > t, for below <= t <
// below + the sum of the counts, from the counts alone, with h's increment
// held. The sums of the 16 rows of sixteen counts and their running sums do
// not depend on t: they are formed while the coder's divisions for t still
// run. t then picks the row by counting the running sums that do not exceed
// it, and the byte inside the row the same way, from the prefix sums of the
// row's counts: no loop and no branch, where the walk from byte 0 makes up
// to 256 dependent adds and mispredicts its exit.
//
// The row sums lie across two vectors by row g = 2i + q in lane i of vector
// q: the lane-wise sum of the two is then the counts of rows 2i and 2i + 1,
// and one prefix sum across its lanes gives the counts below each such pair.
// The counts below t's row are the largest running sum that does not exceed
// t (or below), formed in the vector unit, where a store of the sums below
// every row and a load at t's row would wait for the row number to leave it.
// cum adds the row's counts whose running sum does not exceed t, in 16-bit
// lanes; freq is the count of the byte.
//
// The counts are read with h's increment still held; it is added to the
// running sums in registers, and then goes to memory before t's row is read:
// that read follows t, long after the store.
//
// tv holds the target in every lane.
KELVORO_STEP found search(uint32_t* count, __m256i tv, uint32_t below, held h) noexcept
{
    __m256i r[2];
    row_sums(count, r);
    const __m256i pair = _mm256_add_epi32(r[0], r[1]);
    const __m256i belowv = _mm256_set1_epi32(static_cast<int32_t>(below));
    const __m256i groups = _mm256_add_epi32(_mm256_sub_epi32(prefix8(pair), pair), belowv);
    const __m256i late_row = _mm256_set1_epi32(static_cast<int32_t>(h.late >> 4));
    const __m256i gain = _mm256_set1_epi32(static_cast<int32_t>(h.gain));
    // g counts the rows whose running sum does not exceed t, compared as
    // running - 1 < t: the minus one is taken before t is known, where
    // counting the rows past t leaves 16 minus their number on the way from
    // t to the row's load. Every sum and t are below 2^31 (the bounded
    // search bounds t first), so the signed compare is exact; a running sum
    // of 0 gives -1, which every t exceeds, as it should.
    uint32_t g = 0;
    __m256i base = belowv;
    for (int q = 0; q < 2; ++q) {
        const __m256i rows = _mm256_add_epi32(_mm256_slli_epi32(lanes_from(0), 1), _mm256_set1_epi32(q));
        const __m256i running = _mm256_add_epi32(_mm256_add_epi32(groups, q ? pair : r[0]),
                                                 _mm256_andnot_si256(_mm256_cmpgt_epi32(late_row, rows), gain));
        const __m256i within = _mm256_cmpgt_epi32(tv, _mm256_sub_epi32(running, _mm256_set1_epi32(1)));
        g += static_cast<uint32_t>(__builtin_popcount(_mm256_movemask_ps(_mm256_castsi256_ps(within))));
        base = _mm256_max_epi32(base, _mm256_and_si256(within, running));
    }
    // The largest running sum that does not exceed t, in every lane: the
    // counts below t's row.
    base = _mm256_max_epi32(base, _mm256_permute2x128_si256(base, base, 0x01));
    base = _mm256_max_epi32(base, _mm256_shuffle_epi32(base, _MM_SHUFFLE(1, 0, 3, 2)));
    base = _mm256_max_epi32(base, _mm256_shuffle_epi32(base, _MM_SHUFFLE(2, 3, 0, 1)));
    add_count(count, h.late, h.gain);
    return search_row(count, g, tv, base);
}

KELVORO_STEP found find_settling(uint32_t* count, uint32_t t, uint32_t below, held h) noexcept
{
    assert(below <= t);
    return search(count, _mm256_set1_epi32(static_cast<int32_t>(t)), below, h);
}

// find_settling for min(t, last), bounded by a branch (at_most).
KELVORO_STEP found find_settling_at_most(uint32_t* count, uint32_t t, uint32_t below, uint32_t last, held h) noexcept
{
    assert(below <= last);
    return search(count, _mm256_set1_epi32(static_cast<int32_t>(at_most(t, last))), below, h);
}

}  // namespace avx2

#endif

// count[j] = v, where the next reads of the table are vector loads.
KELVORO_STEP void set_count(uint32_t* count, uint32_t j, uint32_t v) noexcept
{
#if defined(__AVX2__)
    avx2::set_count(count, j, v);
#else
    plain::set_count(count, j, v);
#endif
}

// count[0] + ... + count[c - 1], for c < 256; sum_all is the sum of all 256
// counts. The counts below c and the counts from c upwards each sum to less
// than 2^16 (so does every model's table: a total of at most 2^16 plus one
// increment, and at least 128 counts of 1 or more outside either part, or a
// total below 2^16). `count` is best aligned to 32 bytes. folded takes the
// AVX2 sum's folded form (see sum_below_ahead).
template <bool folded = false>
KELVORO_STEP uint32_t sum_below(const uint32_t* count, uint32_t c, uint32_t sum_all) noexcept
{
    assert(c < 256);
#if defined(__AVX2__)
    const uint32_t s = avx2::sum_below<folded>(count, c, sum_all);
    assert(s == plain::sum_below(count, c));
    return s;
#else
    (void)sum_all;
    return plain::sum_below(count, c);
#endif
}

// sum_below for a sum formed a byte ahead of its use, whose latency the
// coding loop hides: fewer operations on the vector ports that every sum
// shares, at two cycles more latency (see avx2::sum_of_half).
KELVORO_STEP uint32_t sum_below_ahead(const uint32_t* count, uint32_t c, uint32_t sum_all) noexcept
{
    return sum_below<true>(count, c, sum_all);
}

// below + count[0] + ... + count[c - 1] modulo 2^16, for c < 256 and every
// count below 2^16: an interval's cum under a total of at most 2^16, which is
// below 2^16 itself. above is below + the sum of all 256 counts. `count` is
// best aligned to 32 bytes.
KELVORO_STEP uint32_t cum_below(const uint32_t* count, uint32_t c, uint32_t below, uint32_t above) noexcept
{
    assert(c < 256);
#if defined(__AVX2__)
    const uint32_t s = avx2::cum_below(count, c, below, above);
    assert(s == (plain::cum_below(count, c, below) & 0xFFFF));
    return s;
#else
    (void)above;
    return plain::cum_below(count, c, below) & 0xFFFF;
#endif
}

// count[0] + ... + count[j - 1] for j < 32: for the head of a list kept in
// roughly decreasing order of count, where most bytes are found.
KELVORO_STEP uint32_t sum_below_32(const uint32_t* count, uint32_t j) noexcept
{
    assert(j < 32);
#if defined(__AVX2__)
    return avx2::sum_below_32(count, j);
#else
    return plain::sum_below(count, j);
#endif
}

// count[j] += gain, where the next reads of the table are vector loads.
KELVORO_STEP void add_count(uint32_t* count, uint32_t j, uint32_t gain) noexcept
{
#if defined(__AVX2__)
    avx2::add_count(count, j, gain);
#else
    plain::add_count(count, j, gain);
#endif
}

// The first s whose running sum, started at below, exceeds t: below <= t <
// below + the sum of all counts, h's increment included, which goes to
// memory. `count` is aligned to 32 bytes.
KELVORO_STEP found find_settling(uint32_t* count, uint32_t t, uint32_t below, held h) noexcept
{
    assert(h.late < 256);
#if defined(__AVX2__)
    return avx2::find_settling(count, t, below, h);
#else
    return plain::find_settling(count, t, below, h);
#endif
}

// find_settling() for min(t, last), where last = below + the sum of all
// counts - 1: a target that only a damaged stream gives, t > last, finds the
// last byte with a non-zero count.
KELVORO_STEP found find_settling_at_most(uint32_t* count, uint32_t t, uint32_t below, uint32_t last, held h) noexcept
{
    assert(h.late < 256);
#if defined(__AVX2__)
    return avx2::find_settling_at_most(count, t, below, last, h);
#else
    return plain::find_settling_at_most(count, t, below, last, h);
#endif
}

}  // namespace count_scan
