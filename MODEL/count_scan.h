// count_scan: sums over a table of 256 byte counts, for the models that keep
// no cumulative table.
//
//   sum_below(count, c, sum_all)  = count[0] + ... + count[c - 1]
//   sum_below_32(count, j)        = the same for j < 32, in a quarter of the work
//   held_table                    = 256 counts with the sums of their 32 rows
//                                   of eight and one increment held back; its
//                                   sum_below(c) and find(t, below) (the first
//                                   s with below + count[0] + ... + count[s]
//                                   > t), the same search as a walk
//                                   (find_walk), and the decoder's choice
//                                   between them (search)
//
// Counts may be 0 (an unseen byte value owns no interval) and are unsigned
// 32-bit; every sum of them must stay below 2^31, which holds for every model
// (their totals are at most 2^16).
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

// A held increment: `gain` that a table in memory lacks for byte `late`.
// late == 256 holds nothing.
struct held {
    uint32_t late;
    uint32_t gain;
    KELVORO_STEP uint32_t at(uint32_t s) const { return s == late ? gain : 0; }
};

namespace plain {

KELVORO_STEP uint32_t sum_below(const uint32_t* count, uint32_t c)
{
    uint32_t cum = 0;
    for (uint32_t s = 0; s < c; ++s)
        cum += count[s];
    return cum;
}

// The first s whose running sum, with the held increment, exceeds t; t must
// be below the sum of all counts with it.
KELVORO_STEP found find(const uint32_t* count, uint32_t t, held h)
{
    uint32_t s = 0;
    uint32_t sum = count[0] + h.at(0);
    while (sum <= t) {
        ++s;
        assert(s < 256);
        sum += count[s] + h.at(s);
    }
    return {s, sum - count[s] - h.at(s), count[s] + h.at(s)};
}

// Adds gain to w[k], ..., w[7]: an increment of the count at k, in the
// running sums of its row.
KELVORO_STEP void add_from(uint32_t* w, uint32_t k, uint32_t gain)
{
    for (uint32_t j = k; j < 8; ++j)
        w[j] += gain;
}

// count[j] = v.
KELVORO_STEP void set_count(uint32_t* count, uint32_t j, uint32_t v) { count[j] = v; }

}  // namespace plain

#if defined(__AVX2__)

namespace avx2 {

KELVORO_STEP __m256i lanes_from(int first) { return _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(first)); }

KELVORO_STEP __m256i load(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

KELVORO_STEP uint32_t hsum(__m256i v)
{
    __m128i x = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(x));
}

// Inclusive prefix sums of the eight lanes.
KELVORO_STEP __m256i prefix8(__m256i x)
{
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
    // Carry the low half's total into every lane of the high half.
    __m256i low_total = _mm256_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 3, 3));
    return _mm256_add_epi32(x, _mm256_permute2x128_si256(low_total, low_total, 0x08));
}

// plain::add_from in one vector add.
KELVORO_STEP void add_from(uint32_t* w, uint32_t k, uint32_t gain)
{
    __m256i from_k = _mm256_cmpgt_epi32(lanes_from(0), _mm256_set1_epi32(static_cast<int32_t>(k) - 1));
    __m256i add = _mm256_and_si256(from_k, _mm256_set1_epi32(static_cast<int32_t>(gain)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), _mm256_add_epi32(load(w), add));
}

// w[k] += gain as a vector add over w[0..7]: a later vector load of w[0..7]
// then takes the value from this store, where it would wait for a scalar
// store to leave the core.
KELVORO_STEP void add_at(uint32_t* w, uint32_t k, uint32_t gain)
{
    __m256i at_k = _mm256_cmpeq_epi32(lanes_from(0), _mm256_set1_epi32(static_cast<int32_t>(k)));
    __m256i add = _mm256_and_si256(at_k, _mm256_set1_epi32(static_cast<int32_t>(gain)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), _mm256_add_epi32(load(w), add));
}

// count[j] = v as a vector store of the aligned eight counts around it, for
// a table that vector loads read next (see add_at). `count` is aligned to 32
// bytes.
KELVORO_STEP void set_count(uint32_t* count, uint32_t j, uint32_t v)
{
    __m256i* block = reinterpret_cast<__m256i*>(count + (j & ~7u));
    __m256i at_j = _mm256_cmpeq_epi32(lanes_from(0), _mm256_set1_epi32(static_cast<int32_t>(j & 7)));
    _mm256_store_si256(block, _mm256_blendv_epi8(_mm256_load_si256(block), _mm256_set1_epi32(static_cast<int32_t>(v)), at_j));
}

// The number of lanes of v greater than t (signed; all values are below 2^31).
KELVORO_STEP uint32_t count_above(__m256i v, __m256i t)
{
    return static_cast<uint32_t>(
        __builtin_popcount(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(v, t)))));
}

// Sums only the half of the table that holds fewer terms: below c when
// c < 128, else from c upwards, giving sum_all minus that. Sixteen masked
// vector adds whatever the byte value, where the loop makes up to 255 scalar
// adds and mispredicts its exit. Lane i of the half is taken when i < c' for
// the low half (c' = c) and when i >= c' for the high half (c' = c - 128).
KELVORO_STEP uint32_t sum_below(const uint32_t* count, uint32_t c, uint32_t sum_all)
{
    uint32_t upper = c & 128;
    const uint32_t* half = count + upper;
    const __m256i cv = _mm256_set1_epi32(static_cast<int32_t>(c - upper));
    const __m256i flip = _mm256_set1_epi32(upper ? -1 : 0);
    __m256i acc[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                      _mm256_setzero_si256()};
    for (int k = 0; k < 16; ++k) {
        __m256i m = _mm256_xor_si256(_mm256_cmpgt_epi32(cv, lanes_from(8 * k)), flip);
        acc[k & 3] = _mm256_add_epi32(acc[k & 3], _mm256_and_si256(load(half + 8 * k), m));
    }
    uint32_t s = hsum(_mm256_add_epi32(_mm256_add_epi32(acc[0], acc[1]), _mm256_add_epi32(acc[2], acc[3])));
    return upper ? sum_all - s : s;
}

KELVORO_STEP uint32_t sum_below_32(const uint32_t* count, uint32_t j)
{
    const __m256i jv = _mm256_set1_epi32(static_cast<int32_t>(j));
    __m256i acc = _mm256_setzero_si256();
    for (int k = 0; k < 4; ++k)
        acc = _mm256_add_epi32(acc, _mm256_and_si256(load(count + 8 * k), _mm256_cmpgt_epi32(jv, lanes_from(8 * k))));
    return hsum(acc);
}

// count[0] + ... + count[c - 1] from the row sums and the sums within rows:
// the rows below c's row in four masked vector adds, and the counts of c's
// row below c as within[c] - count[c].
KELVORO_STEP uint32_t sum_below_rows(const uint32_t* count, const uint32_t* within, const uint32_t* row, uint32_t c)
{
    const __m256i gv = _mm256_set1_epi32(static_cast<int32_t>(c >> 3));
    __m256i a = _mm256_and_si256(load(row), _mm256_cmpgt_epi32(gv, lanes_from(0)));
    __m256i b = _mm256_and_si256(load(row + 8), _mm256_cmpgt_epi32(gv, lanes_from(8)));
    a = _mm256_add_epi32(a, _mm256_and_si256(load(row + 16), _mm256_cmpgt_epi32(gv, lanes_from(16))));
    b = _mm256_add_epi32(b, _mm256_and_si256(load(row + 24), _mm256_cmpgt_epi32(gv, lanes_from(24))));
    return hsum(_mm256_add_epi32(a, b)) + within[c] - count[c];
}

// The search from the row sums: the first s with below + count[0] + ... +
// count[s] > t, for below <= t. The counts and the sums within rows are
// exact; the row sums lack h's increment. Their running sums do not depend
// on t, so they are formed while the coder's divisions for t are still
// running, and the running sums below each row go to a small array; t then
// picks the row by counting the running sums that do not exceed it, and the
// byte inside the row the same way: no loop and no branch, where the walk
// from byte 0 makes up to 256 dependent adds and mispredicts its exit.
// After t the chain is one compare of the four vectors and the count of
// their four masks, the row's sums within it loaded beside a broadcast load
// of the sum below the row (where permutes and blends by the row number
// would wait for that number to reach the vector unit), and one compare and
// mask. o0c_v0-subbotin decodes random bytes at 57 cycles per byte with it
// (AMD EPYC, family 25, model 1).
KELVORO_STEP found find_rows(const uint32_t* count, const uint32_t* within, const uint32_t* row, uint32_t t,
                             held h, uint32_t below)
{
    const __m256i gain = _mm256_set1_epi32(static_cast<int32_t>(h.gain));
    const uint32_t late_row = h.late >> 3;  // 32 when nothing is held
    const __m256i late_rowv = _mm256_set1_epi32(static_cast<int32_t>(late_row));
    // running[q]: lane i holds the counts up to the end of row 8q + i;
    // before[g]: the counts of the rows below row g. Rows from late's on
    // hold the held increment in their running sums.
    alignas(32) uint32_t before[32];
    __m256i running[4];
    __m256i carry = _mm256_set1_epi32(static_cast<int32_t>(below));
    for (int q = 0; q < 4; ++q) {
        __m256i r = load(row + 8 * q);
        __m256i p = _mm256_add_epi32(prefix8(r), carry);
        carry = _mm256_permutevar8x32_epi32(p, _mm256_set1_epi32(7));
        __m256i from_late = _mm256_cmpgt_epi32(lanes_from(8 * q), _mm256_sub_epi32(late_rowv, _mm256_set1_epi32(1)));
        __m256i past_late = _mm256_cmpgt_epi32(lanes_from(8 * q), late_rowv);
        running[q] = _mm256_add_epi32(p, _mm256_and_si256(from_late, gain));
        _mm256_store_si256(reinterpret_cast<__m256i*>(before + 8 * q),
                           _mm256_add_epi32(_mm256_sub_epi32(p, r), _mm256_and_si256(past_late, gain)));
    }
    const __m256i tv = _mm256_set1_epi32(static_cast<int32_t>(t));
    const uint32_t above = count_above(running[0], tv) + count_above(running[1], tv) +
                           count_above(running[2], tv) + count_above(running[3], tv);
    const uint32_t g = 32 - above;
    assert(g < 32);
    const __m256i base = _mm256_broadcastd_epi32(_mm_loadu_si32(before + g));
    const __m256i run = _mm256_add_epi32(load(within + 8 * g), base);
    const uint32_t k = 8 - count_above(run, tv);
    assert(k < 8);
    const uint32_t s = 8 * g + k;
    return {s, static_cast<uint32_t>(_mm256_cvtsi256_si32(base)) + within[s] - count[s], count[s]};
}

}  // namespace avx2

#endif

// count[j] = v, where the next reads of the table are vector loads.
KELVORO_STEP void set_count(uint32_t* count, uint32_t j, uint32_t v)
{
#if defined(__AVX2__)
    avx2::set_count(count, j, v);
#else
    plain::set_count(count, j, v);
#endif
}

// count[0] + ... + count[c - 1], for c < 256; sum_all is the sum of all 256
// counts. `count` is best aligned to 32 bytes.
KELVORO_STEP uint32_t sum_below(const uint32_t* count, uint32_t c, uint32_t sum_all)
{
    assert(c < 256);
#if defined(__AVX2__)
    return avx2::sum_below(count, c, sum_all);
#else
    (void)sum_all;
    return plain::sum_below(count, c);
#endif
}

// count[0] + ... + count[j - 1] for j < 32: for the head of a list kept in
// roughly decreasing order of count, where most bytes are found.
KELVORO_STEP uint32_t sum_below_32(const uint32_t* count, uint32_t j)
{
    assert(j < 32);
#if defined(__AVX2__)
    return avx2::sum_below_32(count, j);
#else
    return plain::sum_below(count, j);
#endif
}

// 256 counts, the sums of their 32 rows of eight, the running sums within
// each row, and the increment of the last coded byte held back: the tables
// in memory lack it, `late` names its byte, and every read adds it in, so the
// values seen are those of the plain table. A step reads the tables first
// and then settles the previous byte's increment, so its own loads never
// wait for that store. The next step's loads do follow it, one step later:
// settle() therefore writes the row sums and the sums within a row with
// vector stores of the width of the vector loads that read them, which take
// their values from the store queue; a scalar store inside a vector load
// cannot be forwarded, and the load would wait until the store has left the
// core, which put the update on the coder's chain. The row sums spare the
// searches the sums of the 256 counts, and the sums within rows the prefix
// sums of the row found.
//
// The decoder holds back the increment of the row sums only (hold_row):
// its search reads them before its target is known, where a store just
// before would delay it, but reads the counts and the sums within a row
// only once the target has chosen the row, long after their stores. The
// searches (find, find_walk, search) take the table in that state.
//
// The sinks count[256], within[256..263] and row[32] take the settling of an
// empty hold, so that settling needs no branch; the scans never read them.
template <uint32_t Gain>
struct held_table {
    static constexpr uint32_t none = 256;

    alignas(32) uint32_t count[256 + 8];
    alignas(32) uint32_t within[256 + 8];  // within[8g + j] = count[8g] + ... + count[8g + j]
    alignas(32) uint32_t row[32 + 8];       // row[g] = within[8g + 7]
    uint32_t late = none;

    // Every count v; nothing held.
    explicit held_table(uint32_t v)
    {
        for (uint32_t& c : count)
            c = v;
        for (uint32_t j = none; j < none + 8; ++j)
            count[j] = 0;
        rebuild_rows();
    }

    // The count of c while the whole increment is held (hold).
    KELVORO_STEP uint32_t get(uint32_t c) const { return count[c] + (late == c ? Gain : 0); }

    // The held increment goes to memory (after hold).
    KELVORO_STEP void settle()
    {
        const uint32_t l = late;  // read once: the stores below may alias it
        count[l] += Gain;
#if defined(__AVX2__)
        avx2::add_at(row + (l >> 6) * 8, (l >> 3) & 7, Gain);
        avx2::add_from(within + (l & ~7u), l & 7, Gain);
#else
        row[l >> 3] += Gain;
        plain::add_from(within + (l & ~7u), l & 7, Gain);
#endif
        late = none;
    }

    // c's increment is held; nothing else may be held.
    KELVORO_STEP void hold(uint32_t c)
    {
        assert(late == none && c < 256);
        late = c;
    }

    // c's increment goes to its count and the sums within its row, and is
    // held for its row sum; nothing else may be held.
    KELVORO_STEP void hold_row(uint32_t c)
    {
        assert(late == none && c < 256);
        count[c] += Gain;
#if defined(__AVX2__)
        avx2::add_from(within + (c & ~7u), c & 7, Gain);
#else
        plain::add_from(within + (c & ~7u), c & 7, Gain);
#endif
        late = c;
    }

    // The increment held by hold_row goes to its row sum.
    KELVORO_STEP void settle_row()
    {
        const uint32_t l = late;
#if defined(__AVX2__)
        avx2::add_at(row + (l >> 6) * 8, (l >> 3) & 7, Gain);
#else
        row[l >> 3] += Gain;
#endif
        late = none;
    }

    // Sets the count of c; nothing may be held.
    void set(uint32_t c, uint32_t v)
    {
        assert(late == none);
        row[c >> 3] += v - count[c];
        for (uint32_t j = c; j < (c | 7) + 1; ++j)
            within[j] += v - count[c];
        count[c] = v;
    }

    // After a change of the counts in place; nothing may be held.
    void rebuild_rows()
    {
        assert(late == none);
        for (uint32_t g = 0; g <= 32; ++g) {
            uint32_t sum = 0;
            for (uint32_t j = 8 * g; j < 8 * g + 8; ++j)
                within[j] = sum += count[j];
            row[g] = sum;
        }
    }

    // The sum of the counts below c, c < 256, while the whole increment is
    // held (hold). It counts when late < c, taken as the sign of late - c
    // (both at most 256): written as a comparison, the compiler made it a
    // branch on the two bytes, which mispredicted about every other byte of
    // o0c_v0's encoder.
    KELVORO_STEP uint32_t sum_below(uint32_t c) const
    {
        assert(c < 256);
        const uint32_t held_below = ((late - c) >> 31) * Gain;
#if defined(__AVX2__)
        return avx2::sum_below_rows(count, within, row, c) + held_below;
#else
        return plain::sum_below(count, c) + held_below;
#endif
    }

    // find() as a walk with early exits: the rows from row 0 while their
    // running sum stays at or below t, then the running sums within the row
    // found. On skewed data the branches are mostly predicted, and the
    // processor runs ahead of t along the predicted path, so the search adds
    // little to the coder's chain; the data-parallel find() waits for t and
    // then takes a fixed two-level chain, which pays on flat data, where the
    // walk's exits mispredict. The bounds on g and j keep the walk inside
    // the tables whatever t is. The table is held as by hold_row.
    KELVORO_STEP found find_walk(uint32_t t, uint32_t below) const
    {
        const uint32_t late_row = late >> 3;  // 32 when nothing is held
        uint32_t g = 0;
        uint32_t acc = below;
        for (;;) {
            uint32_t r = row[g] + (g == late_row ? Gain : 0);
            if (acc + r > t || g == 31)
                break;
            acc += r;
            ++g;
        }
        const uint32_t first = 8 * g;
        uint32_t j = 0;
        while (j < 7 && acc + within[first + j] <= t)
            ++j;
        const uint32_t s = first + j;
        return {s, acc + within[s] - count[s], count[s]};
    }

    // The decoder's search: find_walk() while the bytes found are mostly
    // frequent ones, find() while they are not. `skew` follows the share of
    // the recent bytes whose count exceeds 1/32 of the total (256: all of
    // them), which is high on text, binary and skewed data and near 0 on
    // random bytes; it changes slowly, so its branch is predicted. Both
    // searches give the same results: the choice changes the time only.
    uint32_t skew = 0;
    static constexpr uint32_t walk_skew = 128;

    KELVORO_STEP found search(uint32_t t, uint32_t below) const
    {
#if defined(__AVX2__)
        return skew >= walk_skew ? find_walk(t, below) : find(t, below);
#else
        return find_walk(t, below);
#endif
    }

    // After search() found a byte of count f in a total of `total`.
    KELVORO_STEP void note_found(uint32_t f, uint32_t total)
    {
        skew = skew - (skew >> 4) + (f * 32 > total ? 16 : 0);
    }

    // The first s whose running sum, started at below, exceeds t; below <= t
    // and t is less than below + the sum of all counts. The table is held as
    // by hold_row.
    KELVORO_STEP found find(uint32_t t, uint32_t below) const
    {
#if defined(__AVX2__)
        return avx2::find_rows(count, within, row, t, {late, Gain}, below);
#else
        found f = plain::find(count, t - below, {none, 0});
        f.cum += below;
        return f;
#endif
    }
};

}  // namespace count_scan
