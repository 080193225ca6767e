// The two forms of every fast path of count_scan.h, compared in one binary:
// its data-parallel sums, searches and count updates against its plain loops. Where the
// build has no AVX2 the pairs are one form and these tests check the plain
// loops against a table held in the test. (o0c_vs4's descent and its plain
// form are compared in test_o0c_vs4.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "MODEL/count_scan.h"

namespace {

// Tables of 256 counts, each count below 2^16 and their sum at most 2^16, as
// in every model: uniform, skewed toward a few values, with runs of zeros
// (unseen values), and one count holding nearly the whole total; last the
// tables at the bound, where 16-bit sums would wrap past an exact result:
// one count of 65281 beside 255 counts of 1 (a sum of 2^16), one count of
// 65535 among zeros, and counts summing to 65535 among zeros in one row
// (spread over it, or in two counts of 2^15 and more) or in all rows but the
// last.
std::vector<std::vector<uint32_t>> count_tables()
{
    std::mt19937 rng(7);
    std::vector<std::vector<uint32_t>> tables;
    for (int kind = 0; kind < 4; ++kind)
        for (int n = 0; n < 6; ++n) {
            std::vector<uint32_t> t(256);
            for (uint32_t s = 0; s < 256; ++s) {
                switch (kind) {
                case 0: t[s] = 1 + rng() % 255; break;
                case 1: t[s] = rng() % 8 == 0 ? 1 + rng() % 1500 : rng() % 3; break;
                case 2: t[s] = (s / 16) % 3 == static_cast<uint32_t>(n % 3) ? 0 : 1 + rng() % 100; break;
                default: t[s] = s == (n * 41u) % 256 ? 60000 : rng() % 2; break;
                }
            }
            tables.push_back(t);
        }
    for (uint32_t at : {0u, 127u, 128u, 200u, 255u}) {
        std::vector<uint32_t> full(256, 1);
        full[at] = 65281;
        tables.push_back(full);
        std::vector<uint32_t> one(256, 0);
        one[at] = 65535;
        tables.push_back(one);
    }
    // o0c_v2's bound with zeros: counts summing to 65535 (beside an escape of
    // 1, a total of 2^16), all in one row of sixteen or spread over rows 0-14
    // with row 15 empty, so that the running sum from row 14 on equals the
    // sum of all counts.
    for (uint32_t row : {0u, 7u, 15u}) {
        std::vector<uint32_t> packed(256, 0);
        for (uint32_t j = 0; j < 16; ++j)
            packed[16 * row + j] = j == 5 ? 65535 - 15 * 4095 : 4095;
        tables.push_back(packed);
    }
    std::vector<uint32_t> spread(256, 0);
    uint32_t left = 65535;
    for (uint32_t s = 0; s < 240; ++s) {
        spread[s] = s % 3 == 1 ? 0 : std::min<uint32_t>(left, 1 + rng() % 600);
        left -= spread[s];
    }
    spread[239] += left;
    tables.push_back(spread);
    // Two counts of one row whose sum, 65535, fills a 16-bit lane, one of
    // them at 2^15 (the sign bit of a signed 16-bit lane).
    for (uint32_t row : {0u, 7u, 15u}) {
        std::vector<uint32_t> pair(256, 0);
        pair[16 * row + 3] = 32768;
        pair[16 * row + 11] = 32767;
        tables.push_back(pair);
    }
    return tables;
}

// t[0] + ... + t[below - 1], as the test forms it.
uint32_t sum_of(const std::vector<uint32_t>& t, uint32_t below)
{
    uint32_t sum = 0;
    for (uint32_t s = 0; s < below; ++s)
        sum += t[s];
    return sum;
}

TEST(CountScanTwins, SumsBelowEveryByteAgree)
{
    for (const std::vector<uint32_t>& t : count_tables()) {
        alignas(32) uint32_t count[256];
        for (uint32_t s = 0; s < 256; ++s)
            count[s] = t[s];
        uint32_t all = sum_of(t, 256);
        for (uint32_t c = 0; c < 256; ++c) {
            uint32_t want = sum_of(t, c);
            ASSERT_EQ(count_scan::plain::sum_below(count, c), want) << c;
            ASSERT_EQ(count_scan::sum_below(count, c, all), want) << c;
            ASSERT_EQ(count_scan::sum_below_ahead(count, c, all), want) << c;
            if (c < 32) {
                ASSERT_EQ(count_scan::sum_below_32(count, c), want) << c;
            }
#if defined(__AVX2__)
            ASSERT_EQ(count_scan::avx2::sum_below(count, c, all), want) << c;
            ASSERT_EQ(count_scan::avx2::sum_below_ahead(count, c, all), want) << c;
            if (c < 32) {
                ASSERT_EQ(count_scan::avx2::sum_below_32(count, c), want) << c;
            }
#endif
        }
    }
}

// The cum of every byte above cells below byte 0 (o0c_v2's escape) in both
// forms: the sum of the lower half added to below, or that of the upper half
// taken from above, modulo 2^16 (the results that reach 2^16, a novel byte's
// above every count, included).
TEST(CountScanTwins, CumsBelowEveryByteAgree)
{
    for (const std::vector<uint32_t>& t : count_tables()) {
        alignas(32) uint32_t count[256];
        for (uint32_t s = 0; s < 256; ++s)
            count[s] = t[s];
        const uint32_t all = sum_of(t, 256);
        for (uint32_t below : {0u, 1u, 9u, 4097u, 65535u - std::min(all, 65535u)}) {
            for (uint32_t c = 0; c < 256; ++c) {
                const uint32_t want = (below + sum_of(t, c)) & 0xFFFF;
                ASSERT_EQ(count_scan::plain::cum_below(count, c, below) & 0xFFFF, want) << below << " " << c;
                ASSERT_EQ(count_scan::cum_below(count, c, below, below + all), want) << below << " " << c;
#if defined(__AVX2__)
                ASSERT_EQ(count_scan::avx2::cum_below(count, c, below, below + all), want) << below << " " << c;
#endif
            }
        }
    }
}

// The encoder sums the counts below the next byte before the current byte's
// increment goes to memory, and adds the increment when the current byte
// lies below: that sum, formed with the total of the table it reads, must be
// the sum that the updated table gives with the updated total, for a next
// byte in either half and an increment in the same block of eight, the same
// half, or the other half. Tables whose updated parts would reach 2^16 lie
// outside every model and are left out.
TEST(CountScanTwins, SumBeforeAnIncrementPlusItIsTheSumAfterIt)
{
    for (const std::vector<uint32_t>& t : count_tables()) {
        const uint32_t total = sum_of(t, 256);
        for (uint32_t gain : {1u, 16u}) {
            for (uint32_t j : {0u, 5u, 7u, 8u, 100u, 127u, 128u, 131u, 200u, 255u}) {
                alignas(32) uint32_t count[256];
                for (uint32_t s = 0; s < 256; ++s)
                    count[s] = t[s];
                std::vector<uint32_t> after = t;
                after[j] += gain;
                for (uint32_t next = 0; next < 256; ++next) {
                    const uint32_t below = sum_of(after, next);
                    if (below >= 65536 || total + gain - below >= 65536)
                        continue;
                    SCOPED_TRACE(testing::Message() << "gain " << gain << " at " << j << ", next " << next);
                    const uint32_t ahead = count_scan::sum_below_ahead(count, next, total) + (j < next ? gain : 0);
                    count_scan::add_count(count, j, gain);
                    ASSERT_EQ(ahead, below);
                    ASSERT_EQ(count_scan::sum_below(count, next, total + gain), below);
                    ASSERT_EQ(count_scan::plain::sum_below(count, next), below);
                    count[j] -= gain;
                }
            }
        }
    }
}

// Setting and adding to a count: only that count changes, at every lane of
// a block of eight and in blocks at both ends of the table.
TEST(CountScanTwins, CountUpdatesAgree)
{
    for (uint32_t j : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 100u, 250u, 255u}) {
        alignas(32) uint32_t a[256];
        alignas(32) uint32_t b[256];
        alignas(32) uint32_t c[256];
        alignas(32) uint32_t d[256];
        for (uint32_t s = 0; s < 256; ++s)
            a[s] = b[s] = c[s] = d[s] = 3 * s + 1;
        count_scan::plain::set_count(a, j, 999);
        count_scan::set_count(b, j, 999);
        count_scan::plain::add_count(c, j, 16);
        count_scan::add_count(d, j, 16);
        for (uint32_t s = 0; s < 256; ++s) {
            ASSERT_EQ(a[s], s == j ? 999 : 3 * s + 1) << j << " " << s;
            ASSERT_EQ(b[s], a[s]) << j << " " << s;
            ASSERT_EQ(c[s], 3 * s + 1 + (s == j ? 16 : 0)) << j << " " << s;
            ASSERT_EQ(d[s], c[s]) << j << " " << s;
        }
    }
}

// The search from the counts alone against the walk from byte 0, and both
// against the intervals that the test forms: every target of every table
// (every seventh of the large totals), with nothing below byte 0 or with
// cells below it (o0c_v2's escape), and with an increment held back at the
// first or last byte of a row of eight or sixteen, inside one, or none.
TEST(CountScanTwins, SearchesAgree)
{
    for (const std::vector<uint32_t>& t : count_tables()) {
        const uint32_t total = sum_of(t, 256);
        const uint32_t step = total > 20000 ? 7 : 1;
        for (count_scan::held h : {count_scan::held{0, 0}, count_scan::held{0, 16}, count_scan::held{7, 1},
                                   count_scan::held{8, 16}, count_scan::held{15, 16}, count_scan::held{16, 1},
                                   count_scan::held{31, 16}, count_scan::held{32, 16},
                                   count_scan::held{100, 16}, count_scan::held{127, 16},
                                   count_scan::held{128, 1}, count_scan::held{239, 16},
                                   count_scan::held{240, 1}, count_scan::held{255, 1}}) {
            if (t[h.late] < h.gain)
                continue;
            // The table in memory, without the held increment.
            alignas(32) uint32_t count[256];
            for (uint32_t s = 0; s < 256; ++s)
                count[s] = t[s];
            count[h.late] -= h.gain;
            for (uint32_t below : {0u, 1u, 37u}) {
                for (uint32_t v = 0; v < total; v += step) {
                    SCOPED_TRACE(testing::Message() << "target " << v << " + " << below << ", held " << h.gain
                                                    << " at " << h.late);
                    const uint32_t u = v + below;
                    const count_scan::found got[] = {
                        count_scan::plain::find_settling(count, u, below, h),
                        count_scan::find_settling((count[h.late] -= h.gain, count), u, below, h),
#if defined(__AVX2__)
                        count_scan::avx2::find_settling((count[h.late] -= h.gain, count), u, below, h),
#endif
                    };
                    // Each form put the increment into memory.
                    for (uint32_t s = 0; s < 256; ++s)
                        ASSERT_EQ(count[s], t[s]) << s;
                    const count_scan::found want = count_scan::plain::find(count, u, below);
                    count[h.late] -= h.gain;
                    ASSERT_LT(want.s, 256u);
                    ASSERT_GT(t[want.s], 0u);
                    ASSERT_EQ(want.cum, below + sum_of(t, want.s));
                    ASSERT_EQ(want.freq, t[want.s]);
                    ASSERT_LE(want.cum, u);
                    ASSERT_LT(u, want.cum + want.freq);
                    for (size_t form = 0; form < std::size(got); ++form) {
                        ASSERT_EQ(got[form].s, want.s) << "form " << form;
                        ASSERT_EQ(got[form].cum, want.cum) << "form " << form;
                        ASSERT_EQ(got[form].freq, want.freq) << "form " << form;
                    }
                }
                // The last target of the interval: the last non-zero count.
                const count_scan::found last = count_scan::find_settling(count, below + total - 1, below, h);
                count[h.late] -= h.gain;
                ASSERT_EQ(last.cum + last.freq, below + total);
            }
        }
    }
}

// The search bounded by last = below + the sum of the counts - 1: targets
// up to last find what find_settling finds, and every target past it (only
// a damaged stream gives one, up to 2^32 - 1) finds the last byte with a
// non-zero count, in every form, with an increment held or none.
TEST(CountScanTwins, BoundedSearchesAgree)
{
    for (const std::vector<uint32_t>& t : count_tables()) {
        const uint32_t total = sum_of(t, 256);
        for (count_scan::held h : {count_scan::held{0, 0}, count_scan::held{8, 16}, count_scan::held{255, 1}}) {
            if (t[h.late] < h.gain)
                continue;
            alignas(32) uint32_t count[256];
            for (uint32_t s = 0; s < 256; ++s)
                count[s] = t[s];
            for (uint32_t below : {0u, 37u}) {
                const uint32_t last = below + total - 1;
                uint32_t top = 255;
                while (t[top] == 0)
                    --top;
                for (uint32_t u : {below, below + total / 2, last, last + 1, last + 1000, 0xFFFFFFFFu}) {
                    SCOPED_TRACE(testing::Message() << "target " << u << ", below " << below << ", held "
                                                    << h.gain << " at " << h.late);
                    count[h.late] -= h.gain;
                    const count_scan::found want =
                        count_scan::plain::find_settling(count, u < last ? u : last, below, h);
                    if (u >= last) {
                        ASSERT_EQ(want.s, top);
                    }
                    const count_scan::found got[] = {
                        count_scan::plain::find_settling_at_most((count[h.late] -= h.gain, count), u, below, last, h),
                        count_scan::find_settling_at_most((count[h.late] -= h.gain, count), u, below, last, h),
#if defined(__AVX2__)
                        count_scan::avx2::find_settling_at_most((count[h.late] -= h.gain, count), u, below, last,
                                                                h),
#endif
                    };
                    for (uint32_t s = 0; s < 256; ++s)
                        ASSERT_EQ(count[s], t[s]) << s;
                    for (size_t form = 0; form < std::size(got); ++form) {
                        ASSERT_EQ(got[form].s, want.s) << "form " << form;
                        ASSERT_EQ(got[form].cum, want.cum) << "form " << form;
                        ASSERT_EQ(got[form].freq, want.freq) << "form " << form;
                    }
                }
            }
        }
    }
}

}  // namespace
