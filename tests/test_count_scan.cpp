// The two forms of every fast path of count_scan.h, compared in one binary:
// its data-parallel sums and searches against its plain loops. Where the
// build has no AVX2 the pairs are one form and these tests check the plain
// loops against a table held in the test. (o0c_vs4's descent and its plain
// form are compared in test_o0c_vs4.cpp.)
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "MODEL/count_scan.h"

namespace {

// Tables of 256 counts: uniform, skewed toward a few values, with runs of
// zeros (unseen values), and one count holding nearly the whole total.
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
                case 1: t[s] = rng() % 8 == 0 ? 1 + rng() % 4000 : rng() % 3; break;
                case 2: t[s] = (s / 16) % 3 == static_cast<uint32_t>(n % 3) ? 0 : 1 + rng() % 100; break;
                default: t[s] = s == (n * 41u) % 256 ? 60000 : rng() % 2; break;
                }
            }
            tables.push_back(t);
        }
    return tables;
}

uint32_t held_sum(const std::vector<uint32_t>& t, uint32_t below, uint32_t late, uint32_t gain)
{
    uint32_t sum = 0;
    for (uint32_t s = 0; s < below; ++s)
        sum += t[s] + (s == late ? gain : 0);
    return sum;
}

TEST(CountScanTwins, SumsBelowEveryByteAgree)
{
    for (const std::vector<uint32_t>& t : count_tables()) {
        alignas(32) uint32_t count[256];
        for (uint32_t s = 0; s < 256; ++s)
            count[s] = t[s];
        uint32_t all = held_sum(t, 256, 256, 0);
        for (uint32_t c = 0; c < 256; ++c) {
            uint32_t want = held_sum(t, c, 256, 0);
            ASSERT_EQ(count_scan::plain::sum_below(count, c), want) << c;
            ASSERT_EQ(count_scan::sum_below(count, c, all), want) << c;
            if (c < 32) {
                ASSERT_EQ(count_scan::sum_below_32(count, c), want) << c;
            }
#if defined(__AVX2__)
            ASSERT_EQ(count_scan::avx2::sum_below(count, c, all), want) << c;
            if (c < 32) {
                ASSERT_EQ(count_scan::avx2::sum_below_32(count, c), want) << c;
            }
#endif
        }
    }
}

TEST(CountScanTwins, IncrementsWithinARowAgree)
{
    for (uint32_t k = 0; k < 8; ++k) {
        alignas(32) uint32_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        count_scan::plain::add_from(a, k, 16);
        for (uint32_t j = 0; j < 8; ++j)
            ASSERT_EQ(a[j], j + 1 + (j >= k ? 16 : 0)) << k << " " << j;
#if defined(__AVX2__)
        alignas(32) uint32_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        count_scan::avx2::add_from(b, k, 16);
        for (uint32_t j = 0; j < 8; ++j)
            ASSERT_EQ(b[j], a[j]) << k << " " << j;
#endif
    }
}

TEST(CountScanTwins, SettingACountAgrees)
{
    for (uint32_t j : {0u, 1u, 7u, 8u, 100u, 255u}) {
        alignas(32) uint32_t a[256];
        alignas(32) uint32_t b[256];
        for (uint32_t s = 0; s < 256; ++s)
            a[s] = b[s] = 3 * s + 1;
        count_scan::plain::set_count(a, j, 999);
        count_scan::set_count(b, j, 999);
        for (uint32_t s = 0; s < 256; ++s) {
            ASSERT_EQ(a[s], s == j ? 999 : 3 * s + 1) << j << " " << s;
            ASSERT_EQ(b[s], a[s]) << j << " " << s;
        }
    }
}

// A held_table loaded with t, with the increment of `late` held back: from
// all its tables (hold, as the encoder holds it), or from its row sum only
// (hold_row, as the decoder holds it).
template <uint32_t Gain>
void load(count_scan::held_table<Gain>& h, const std::vector<uint32_t>& t, uint32_t late, bool row_only)
{
    for (uint32_t s = 0; s < 256; ++s)
        h.set(s, t[s]);
    if (late < 256 && t[late] >= Gain) {
        h.set(late, t[late] - Gain);
        if (row_only)
            h.hold_row(late);
        else
            h.hold(late);
    }
}

// After settling, the table reads as t: sums below every byte, row sums.
template <uint32_t Gain>
void check_settled(const count_scan::held_table<Gain>& h, const std::vector<uint32_t>& t)
{
    for (uint32_t c = 0; c < 256; ++c) {
        ASSERT_EQ(h.get(c), t[c]) << c;
        ASSERT_EQ(h.sum_below(c), held_sum(t, c, 256, 0)) << c;
    }
    for (uint32_t g = 0; g < 32; ++g)
        ASSERT_EQ(h.row[g], held_sum(t, 8 * g + 8, 256, 0) - held_sum(t, 8 * g, 256, 0)) << g;
}

// Sums with the whole increment held anywhere (or none), and searches with
// the row sum's increment held: against the table as the plain loops see
// it, every c and every target of the total.
template <uint32_t Gain>
void check_held_table(const std::vector<uint32_t>& t, uint32_t late)
{
    SCOPED_TRACE(testing::Message() << "gain " << Gain << ", late " << late);
    count_scan::held_table<Gain> h{0};
    load(h, t, late, false);
    const uint32_t held_late = h.late;
    const uint32_t total = held_sum(t, 256, 256, 0);
    for (uint32_t c = 0; c < 256; ++c) {
        ASSERT_EQ(h.get(c), t[c]) << c;
        ASSERT_EQ(h.sum_below(c), held_sum(t, c, 256, 0)) << c;
    }
    std::vector<uint32_t> plain_view(t);
    if (held_late < 256)
        plain_view[held_late] -= Gain;  // what memory holds
    // Settling puts the increment into memory, rows and sums within rows
    // alike: the table reads the same.
    h.settle();
    check_settled(h, t);

    count_scan::held_table<Gain> d{0};
    load(d, t, late, true);
    ASSERT_EQ(d.late, held_late);
    uint32_t step = total > 20000 ? 7 : 1;
    for (uint32_t v = 0; v < total; v += step) {
        count_scan::found want = count_scan::plain::find(plain_view.data(), v, {held_late, Gain});
        ASSERT_GT(t[want.s], 0u);
        ASSERT_LE(want.cum, v);
        ASSERT_LT(v, want.cum + t[want.s]);
        ASSERT_EQ(want.cum, held_sum(t, want.s, 256, 0));
        ASSERT_EQ(want.freq, t[want.s]);
        // Below byte 0 the interval may hold other cells (o0c_v2's escape):
        // every other target has some.
        const uint32_t below = v / step % 2 ? 37 : 0;
        const uint32_t u = v + below;
        const count_scan::found got[] = {
            d.find(u, below), d.find_walk(u, below), d.search(u, below),
#if defined(__AVX2__)
            count_scan::avx2::find_rows(d.count, d.within, d.row, u, {held_late, Gain}, below),
#endif
        };
        for (size_t form = 0; form < std::size(got); ++form) {
            ASSERT_EQ(got[form].s, want.s) << "form " << form << ", target " << v << " + " << below;
            ASSERT_EQ(got[form].cum, want.cum + below) << "form " << form << ", target " << v << " + " << below;
            ASSERT_EQ(got[form].freq, want.freq) << "form " << form << ", target " << v << " + " << below;
        }
    }
    d.settle_row();
    check_settled(d, t);
}

TEST(CountScanTwins, HeldTableSumsAndSearchesAgree)
{
    for (const std::vector<uint32_t>& t : count_tables())
        for (uint32_t late : {0u, 7u, 8u, 100u, 255u, 256u}) {
            check_held_table<1>(t, late);
            check_held_table<16>(t, late);
        }
}

}  // namespace
