// column_counts: a table of 256 byte counts of 16 bits kept by column, and
// the search for the byte that holds a target, formed from the counts alone.
//
// Byte value s = 16 g + j (row g, column j) has its count in cell
// cell_of(s) = 16 j + g: the sixteen counts of column j, one per row, are
// one 32-byte vector of 16-bit lanes, lane g holding row g. A sum down the
// columns is then a sum along all sixteen rows at once, lane by lane, and
// the running sums of all 256 bytes come from vector adds alone, with no
// shuffle inside a row.
//
//   find(cell, t, below, h) = the first s with below + the counts of bytes
//                             0 to s > t, with its cum (below + the counts
//                             below s) and freq, the increment h that
//                             memory lacks included (it then goes to
//                             memory; see count_scan::held)
//   add(cell, s, gain)      = the count of s += gain
//
// below is at least 1, below + the sum of all counts at most 2^16 and
// below <= t < below + the sum of all counts (o0c_v2's decoder: the escape
// below the counts, its total at most 2^16), so every running sum less one
// fits a 16-bit lane exactly.
//
// Each operation has a plain form (namespace plain) and, where the build
// has AVX2, a data-parallel branch-free one (namespace avx2); the
// unqualified names take the AVX2 form where it exists, and the tests hold
// the two against each other.
#pragma once

#include <cassert>
#include <cstdint>

#include "CODER/coder.h"
#include "MODEL/count_scan.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace column_counts {

using count_scan::found;

// The cell of byte value s: its two nibbles swapped (its own inverse).
KELVORO_STEP uint32_t cell_of(uint32_t s) noexcept
{
    assert(s < 256);
    const uint8_t b = static_cast<uint8_t>(s);
    return static_cast<uint8_t>(b << 4 | b >> 4);
}

namespace plain {

// The walk from byte value 0, after the held increment has gone to memory.
KELVORO_STEP found find(uint16_t* cell, uint32_t t, uint32_t below, count_scan::held h) noexcept
{
    cell[cell_of(h.late)] = static_cast<uint16_t>(cell[cell_of(h.late)] + h.gain);
    assert(below <= t);
    uint32_t s = 0;
    uint32_t sum = below + cell[cell_of(0)];
    while (sum <= t) {
        ++s;
        assert(s < 256);
        sum += cell[cell_of(s)];
    }
    const uint32_t freq = cell[cell_of(s)];
    return {s, sum - freq, freq};
}

KELVORO_STEP void add(uint16_t* cell, uint32_t s, uint32_t gain) noexcept
{
    cell[cell_of(s)] = static_cast<uint16_t>(cell[cell_of(s)] + gain);
}

}  // namespace plain

#if defined(__AVX2__)

namespace avx2 {

// Lane masks for add(): the sixteen 16-bit lanes from lane 15 - g on hold
// -1 in lane g and 0 in the others.
struct unit_window_table {
    alignas(64) int16_t lane[32];
};
inline constexpr unit_window_table unit_window = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1,
                                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};

// Column masks for a held increment in column c: from vector 16 - c on,
// vector j is 0 for the columns j before c and -1 from c on.
struct column_steps {
    alignas(32) int16_t v[32][16];
};
inline constexpr column_steps from_column = [] {
    column_steps t{};
    for (int k = 16; k < 32; ++k)
        for (int g = 0; g < 16; ++g)
            t.v[k][g] = -1;
    return t;
}();

// The count of s += gain, as a vector add over its column: the next search
// reads the column with one vector load, which takes its value from a
// vector store, where a 16-bit store inside a vector load cannot be
// forwarded and the load waits until the store has left the core. `cell`
// is aligned to 32 bytes.
KELVORO_STEP void add(uint16_t* cell, uint32_t s, uint32_t gain) noexcept
{
    const uint32_t at = cell_of(s);
    __m256i* column = reinterpret_cast<__m256i*>(cell + (at & ~15u));
    const __m256i in_row = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(unit_window.lane + (~at & 15)));
    const __m256i add = _mm256_and_si256(in_row, _mm256_set1_epi16(static_cast<int16_t>(gain)));
    _mm256_store_si256(column, _mm256_add_epi16(_mm256_load_si256(column), add));
}

// Inclusive prefix sums of the sixteen 16-bit lanes, modulo 2^16.
KELVORO_STEP __m256i prefix16(__m256i x) noexcept
{
    x = _mm256_add_epi16(x, _mm256_slli_si256(x, 2));
    x = _mm256_add_epi16(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi16(x, _mm256_slli_si256(x, 8));
    // Carry the low half's total into every lane of the high half.
    const __m256i low_total = _mm256_shuffle_epi8(x, _mm256_set1_epi16(0x0F0E));
    return _mm256_add_epi16(x, _mm256_permute2x128_si256(low_total, low_total, 0x08));
}

// The running sums of all 256 bytes, less one, are formed before t is
// known, while the coder's divisions for t still run: the counts of the
// rows above each row from the row sums (one sum of the sixteen columns and
// one prefix sum across the lanes), then the running sum of each column as
// four blocks of four columns, each block's sums in three dependent adds
// and its offset in one add, so that the last column's sums stand six adds
// behind the loads rather than sixteen. In 16-bit lanes each running sum
// less one is exact (it lies in [0, 2^16)); 2^15 is added to it, modulo
// 2^16, and to t, so that a signed compare orders them as unsigned values.
//
// The counts are read with h's increment still held, and it goes to memory
// after them. The increment's store waits for its byte, the previous
// search's result: loads behind such a store, which the processor starts
// before the store's address is known, are restarted when one of them
// meets it, and one of the sixteen always does. The increment is therefore
// added in registers, to the row sums and to its row's lane of the running
// sums from its column on (a mask per column, read from a table of steps),
// none of it waiting for t.
//
// t then takes one compare per column, and s is the number of bytes whose
// running sum does not exceed t: the compares' lanes packed to bytes,
// counted by movemask and popcount. s needs no walk and no second level;
// from t to s the chain is a broadcast, a compare, a pack, a movemask, a
// popcount and three adds. cum and freq are read at s's cell from the
// running sums, stored as they were formed (the column before each column,
// and the last column), so that they wait for the row and column of s
// alone. o0c_v2-subbotin decodes in about 52 cycles per byte on every kind
// of data (AMD EPYC, family 25, model 1).
KELVORO_STEP found find(uint16_t* cell, uint32_t t, uint32_t below, count_scan::held h) noexcept
{
    assert(below >= 1 && below <= t && t < 65536);
    auto column = [cell](int j) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(cell + 16 * j)); };
    // Running sums inside each block of four columns.
    __m256i p[16];
    for (int b = 0; b < 16; b += 4) {
        p[b] = column(b);
        for (int k = 1; k < 4; ++k)
            p[b + k] = _mm256_add_epi16(p[b + k - 1], column(b + k));
    }
    // h's increment, in registers: its row's lane of the columns from its
    // column on (so every running sum from byte h.late on), and of the row
    // sums.
    const uint32_t late_at = cell_of(h.late);
    const __m256i held_in = _mm256_and_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(unit_window.lane + (~late_at & 15))),
        _mm256_set1_epi16(static_cast<int16_t>(h.gain)));
    const __m256i* from_late = reinterpret_cast<const __m256i*>(from_column.v[16 - (late_at >> 4)]);
    const __m256i to4 = p[3];
    const __m256i to8 = _mm256_add_epi16(p[3], p[7]);
    const __m256i to12 = _mm256_add_epi16(to8, p[11]);
    const __m256i rows = _mm256_add_epi16(_mm256_add_epi16(to12, p[15]), held_in);
    // Lane g: below - 1 + the counts of rows 0 to g - 1, plus 2^15.
    const __m256i bias = _mm256_set1_epi16(static_cast<int16_t>(below - 1 + 0x8000));
    const __m256i before = _mm256_sub_epi16(prefix16(rows), _mm256_sub_epi16(rows, bias));
    const __m256i offset[4] = {before, _mm256_add_epi16(before, to4), _mm256_add_epi16(before, to8),
                               _mm256_add_epi16(before, to12)};
    // run[16 (j + 1) + g]: the running sum of byte 16 g + j less one,
    // biased; run[g] is that of the byte before 16 g.
    alignas(32) uint16_t run[17 * 16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(run), before);
    const __m256i tv = _mm256_set1_epi16(static_cast<int16_t>(t ^ 0x8000));
    uint32_t s = 0;
    for (int j = 0; j < 16; j += 2) {
        const __m256i r0 = _mm256_add_epi16(_mm256_add_epi16(offset[j / 4], p[j]),
                                            _mm256_and_si256(held_in, _mm256_load_si256(from_late + j)));
        const __m256i r1 = _mm256_add_epi16(_mm256_add_epi16(offset[j / 4], p[j + 1]),
                                            _mm256_and_si256(held_in, _mm256_load_si256(from_late + j + 1)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(run + 16 * (j + 1)), r0);
        _mm256_store_si256(reinterpret_cast<__m256i*>(run + 16 * (j + 2)), r1);
        s += static_cast<uint32_t>(__builtin_popcount(
            _mm256_movemask_epi8(_mm256_packs_epi16(_mm256_cmpgt_epi16(tv, r0), _mm256_cmpgt_epi16(tv, r1)))));
    }
    // The table takes the held increment after the loads above.
    add(cell, h.late, h.gain);
    assert(s < 256);
    const uint32_t at = cell_of(s);
    const uint32_t cum = (run[at] + 0x8001u) & 0xFFFF;
    const uint32_t freq = static_cast<uint16_t>(run[at + 16] - run[at]);
    return {s, cum, freq};
}

}  // namespace avx2

#endif

KELVORO_STEP found find(uint16_t* cell, uint32_t t, uint32_t below, count_scan::held h) noexcept
{
#if defined(__AVX2__)
    const found f = avx2::find(cell, t, below, h);
#if !defined(NDEBUG)
    const found walked = plain::find(cell, t, below, {});
    assert(f.s == walked.s && f.cum == walked.cum && f.freq == walked.freq);
#endif
    return f;
#else
    return plain::find(cell, t, below, h);
#endif
}

KELVORO_STEP void add(uint16_t* cell, uint32_t s, uint32_t gain) noexcept
{
#if defined(__AVX2__)
    avx2::add(cell, s, gain);
#else
    plain::add(cell, s, gain);
#endif
}

}  // namespace column_counts
