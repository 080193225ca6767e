// count_scan: the two sums over a table of 256 byte counts that the flat
// models make afresh for every byte, with no cumulative table kept between
// bytes:
//
//   sum_below(count, c, sum_all)  = count[0] + ... + count[c - 1]
//   sum_below_32(count, j)        = the same for j < 32, in a quarter of the work
//   find_by_cum(count, t, late)   = the first s with count[0..s] > t, and the
//                                   sum of the counts below it (count[late]
//                                   taken 1 greater, for a held increment)
//
// Counts may be 0 (an unseen byte value owns no interval) and are unsigned
// 32-bit; every sum of them must stay below 2^31, which holds for every model
// (their totals are at most 2^16).
//
// With AVX2 both are data-parallel and branch-free, so their cost does not
// depend on the byte value and they never mispredict; without it they are the
// plain loops. Both forms give the same results.
#pragma once

#include <cassert>
#include <cstdint>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace count_scan {

// The result of a search: byte value s and cum = count[0] + ... + count[s - 1].
struct found {
    uint32_t s;
    uint32_t cum;
};

#if defined(__AVX2__)

namespace detail {

// The lane numbers 0 to 127 of a half table, for sum_below's masks.
struct lane_table {
    alignas(32) int32_t m[128];
    constexpr lane_table() : m{}
    {
        for (int i = 0; i < 128; ++i)
            m[i] = i;
    }
};
inline constexpr lane_table lanes{};

inline uint32_t hsum(__m256i v)
{
    __m128i x = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(x));
}

// Inclusive prefix sums of the eight lanes.
inline __m256i prefix8(__m256i x)
{
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
    // Carry the low half's total into every lane of the high half.
    __m256i low_total = _mm256_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 3, 3));
    return _mm256_add_epi32(x, _mm256_permute2x128_si256(low_total, low_total, 0x08));
}

// The sums of the eight rows r0..r7 (eight counts each), in row order.
inline __m256i row_sums(const uint32_t* p)
{
    auto row = [p](int i) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8 * i)); };
    auto pairs = [](__m256i a, __m256i b) {
        return _mm256_add_epi32(_mm256_unpacklo_epi32(a, b), _mm256_unpackhi_epi32(a, b));
    };
    auto quads = [](__m256i a, __m256i b) {
        return _mm256_add_epi32(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b));
    };
    // Each 128-bit half of u0 holds that half's sums of rows 0..3, of u1 of rows 4..7.
    __m256i u0 = quads(pairs(row(0), row(1)), pairs(row(2), row(3)));
    __m256i u1 = quads(pairs(row(4), row(5)), pairs(row(6), row(7)));
    return _mm256_add_epi32(_mm256_permute2x128_si256(u0, u1, 0x20),
                            _mm256_permute2x128_si256(u0, u1, 0x31));
}

}  // namespace detail

#endif

// count[0] + ... + count[c - 1], for c < 256; sum_all is the sum of all 256
// counts. `count` is best aligned to 32 bytes.
//
// AVX2: sums only the half of the table that holds fewer terms: below c when
// c < 128, else from c upwards, giving sum_all minus that. Sixteen masked
// vector adds whatever the byte value, where the loop makes up to 255 scalar
// adds and mispredicts its exit. Lane i of the half is taken when i < c' for
// the low half (c' = c) and when i >= c' for the high half (c' = c - 128);
// both masks are comparisons with the lane numbers. o0c_v0-subbotin
// encoding, cycles per byte (AMD EPYC, Zen 2, 2 MiB, g++ 12 -O3
// -march=native): uniform random 52 -> 34, skewed 48 -> 34 (text stayed
// near 40 until the table update left the coder's chain, see o0c_v0.h).
inline uint32_t sum_below(const uint32_t* count, uint32_t c, uint32_t sum_all)
{
    assert(c < 256);
#if defined(__AVX2__)
    uint32_t upper = c & 128;
    const uint32_t* half = count + upper;
    const __m256i cv = _mm256_set1_epi32(static_cast<int32_t>(c - upper));
    const __m256i flip = _mm256_set1_epi32(upper ? -1 : 0);
    __m256i acc[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                      _mm256_setzero_si256()};
    for (int k = 0; k < 16; ++k) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(half + 8 * k));
        __m256i idx = _mm256_load_si256(reinterpret_cast<const __m256i*>(detail::lanes.m + 8 * k));
        __m256i m = _mm256_xor_si256(_mm256_cmpgt_epi32(cv, idx), flip);
        acc[k & 3] = _mm256_add_epi32(acc[k & 3], _mm256_and_si256(v, m));
    }
    uint32_t s = detail::hsum(_mm256_add_epi32(_mm256_add_epi32(acc[0], acc[1]),
                                               _mm256_add_epi32(acc[2], acc[3])));
    return upper ? sum_all - s : s;
#else
    (void)sum_all;
    uint32_t cum = 0;
    for (uint32_t s = 0; s < c; ++s)
        cum += count[s];
    return cum;
#endif
}

// The first byte value s whose running sum count[0] + ... + count[s] exceeds
// t, and the sum below it. Requires t < the sum of all 256 counts, so that
// such an s exists. `count` is best aligned to 32 bytes. With late < 256 the
// table is taken as if count[late] were 1 greater: an increment that the
// caller has not stored yet (see o0c_v0).
//
// AVX2: the 32 row sums (eight counts each) and their running sums do not
// depend on t, so they are formed while the coder's divisions for t are still
// running; t then picks the row by counting the running sums that do not
// exceed it, and the byte inside the row the same way: no loop and no branch,
// where the walk from byte 0 makes up to 256 dependent adds and mispredicts
// its exit. o0c_v0-subbotin decoding, cycles per byte (as above): text
// 121 -> 99, uniform random 160 -> 109, skewed 171 -> 96. (For the list and
// escape models, whose walks stop early on typical data, the walk with early
// exit stays ahead on text: o0c_v2 decoding 91 against 110.)
inline found find_by_cum(const uint32_t* count, uint32_t t, uint32_t late = 256)
{
#if defined(__AVX2__)
    // prefix[g + 1] = the counts of rows 0..g; prefix[0] = 0.
    alignas(32) uint32_t prefix[40];
    __m256i carry = _mm256_setzero_si256();
    const __m256i last = _mm256_set1_epi32(7);
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Rows from late's on hold the late increment in their running sums
    // (subtracting the all-ones mask adds 1).
    const __m256i late_row = _mm256_set1_epi32(static_cast<int32_t>(late >> 3) - 1);
    for (int q = 0; q < 4; ++q) {
        __m256i p = _mm256_add_epi32(detail::prefix8(detail::row_sums(count + 64 * q)), carry);
        carry = _mm256_permutevar8x32_epi32(p, last);
        __m256i rows = _mm256_add_epi32(iota, _mm256_set1_epi32(8 * q));
        p = _mm256_sub_epi32(p, _mm256_cmpgt_epi32(rows, late_row));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(prefix + 1 + 8 * q), p);
    }
    prefix[0] = 0;
    const __m256i tv = _mm256_set1_epi32(static_cast<int32_t>(t));
    // Rows whose running sum exceeds t; row g is the first of them.
    uint32_t above = 0;
    for (int q = 0; q < 4; ++q) {
        __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prefix + 1 + 8 * q));
        above += static_cast<uint32_t>(
            __builtin_popcount(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(p, tv)))));
    }
    uint32_t g = 32 - above;
    assert(g < 32);
    uint32_t base = prefix[g];
    __m256i run = _mm256_add_epi32(
        detail::prefix8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(count + 8 * g))),
        _mm256_set1_epi32(static_cast<int32_t>(base)));
    // Lanes from late's on, when late lies in this row (for an earlier row
    // base holds the increment already).
    __m256i in_row = _mm256_set1_epi32((late >> 3) == g ? -1 : 0);
    __m256i from_late = _mm256_cmpgt_epi32(iota, _mm256_set1_epi32(static_cast<int32_t>(late & 7) - 1));
    run = _mm256_sub_epi32(run, _mm256_and_si256(in_row, from_late));
    uint32_t k = 8 - static_cast<uint32_t>(__builtin_popcount(
                         _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(run, tv)))));
    assert(k < 8);
    uint32_t s = 8 * g + k;
    uint32_t through = static_cast<uint32_t>(
        _mm256_cvtsi256_si32(_mm256_permutevar8x32_epi32(run, _mm256_set1_epi32(static_cast<int32_t>(k)))));
    return {s, through - count[s] - (s == late)};
#else
    uint32_t s = 0;
    uint32_t sum = count[0] + (late == 0);
    while (sum <= t) {
        ++s;
        sum += count[s] + (s == late);
    }
    return {s, sum - count[s] - (s == late)};
#endif
}

// count[0] + ... + count[j - 1] for j < 32: for the head of a list kept in
// roughly decreasing order of count, where most bytes are found.
inline uint32_t sum_below_32(const uint32_t* count, uint32_t j)
{
    assert(j < 32);
#if defined(__AVX2__)
    const __m256i jv = _mm256_set1_epi32(static_cast<int32_t>(j));
    __m256i acc = _mm256_setzero_si256();
    for (int k = 0; k < 4; ++k) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(count + 8 * k));
        __m256i idx = _mm256_load_si256(reinterpret_cast<const __m256i*>(detail::lanes.m + 8 * k));
        acc = _mm256_add_epi32(acc, _mm256_and_si256(v, _mm256_cmpgt_epi32(jv, idx)));
    }
    return detail::hsum(acc);
#else
    uint32_t cum = 0;
    for (uint32_t k = 0; k < j; ++k)
        cum += count[k];
    return cum;
#endif
}

}  // namespace count_scan
