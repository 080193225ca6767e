// The search over counts kept by column (column_counts.h): its data-parallel
// form and its plain walk against the intervals that the test forms in byte
// order, and the two forms of the count update against each other. Where
// the build has no AVX2 the plain walk alone is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "MODEL/column_counts.h"

namespace {

struct case_table {
    const char* name;
    std::vector<uint32_t> count;  // by byte value
    uint32_t below;
};

// Counts by byte value whose sum with `below` is at most 2^16, as in
// o0c_v2's decoder: spread over every value, sparse with runs of unseen
// values, text-like (nothing from 128 on), and at the bound of 16-bit
// lanes: one count of 65535 (at the first, a middle and the last value),
// 255 counts of 1 beside one of 65280, counts filling one row with the
// rows after it empty, and counts of 2^15 and 2^15 - 1 (the sign bit of a
// 16-bit lane) in one row.
std::vector<case_table> tables()
{
    std::mt19937 rng(11);
    std::vector<case_table> v;
    std::vector<uint32_t> spread(256);
    for (uint32_t& c : spread)
        c = 1 + rng() % 200;
    v.push_back({"spread", spread, 37});
    std::vector<uint32_t> sparse(256, 0);
    for (uint32_t s = 0; s < 256; ++s)
        sparse[s] = rng() % 5 == 0 ? 1 + rng() % 1000 : 0;
    v.push_back({"sparse", sparse, 1});
    std::vector<uint32_t> text(256, 0);
    for (uint32_t s : {10u, 32u, 44u, 46u})
        text[s] = 500 + rng() % 3000;
    for (uint32_t s = 'A'; s <= 'z'; ++s)
        text[s] = rng() % 400;
    v.push_back({"text", text, 9});
    for (uint32_t at : {0u, 130u, 255u}) {
        std::vector<uint32_t> one(256, 0);
        one[at] = 65535;
        v.push_back({"one count of 65535", one, 1});
    }
    std::vector<uint32_t> ones(256, 1);
    ones[77] = 65280;
    v.push_back({"255 ones and one of 65280", ones, 1});
    std::vector<uint32_t> row(256, 0);
    for (uint32_t j = 0; j < 16; ++j)
        row[16 * 5 + j] = j == 9 ? 65535 - 15 * 4000 : 4000;
    v.push_back({"one full row", row, 1});
    std::vector<uint32_t> sign(256, 0);
    sign[16 * 15 + 2] = 32768;
    sign[16 * 15 + 14] = 32767;
    v.push_back({"the sign bit", sign, 1});
    return v;
}

// Every target of every table (every seventh of the large totals), with an
// increment held back at the first or last byte of a row or a column,
// inside one, or none: each form finds the interval that the test forms
// in byte order from the whole table, and leaves the increment in memory.
TEST(ColumnCounts, SearchesFindTheIntervalOfEveryTarget)
{
    for (const case_table& ct : tables()) {
        SCOPED_TRACE(ct.name);
        alignas(32) uint16_t table[256];
        std::vector<int> filled(256, 0);
        uint32_t sum = 0;
        for (uint32_t s = 0; s < 256; ++s) {
            table[column_counts::cell_of(s)] = static_cast<uint16_t>(ct.count[s]);
            ++filled[column_counts::cell_of(s)];
            sum += ct.count[s];
        }
        // Every byte value has a cell of its own.
        for (int f : filled)
            ASSERT_EQ(f, 1);
        ASSERT_LE(ct.below + sum, 65536u);
        const uint32_t step = sum > 20000 ? 7 : 1;
        for (count_scan::held h : {count_scan::held{0, 0}, count_scan::held{0, 16}, count_scan::held{15, 16},
                                   count_scan::held{16, 16}, count_scan::held{97, 8}, count_scan::held{130, 16},
                                   count_scan::held{240, 16}, count_scan::held{255, 16}}) {
            if (ct.count[h.late] < h.gain)
                continue;
            SCOPED_TRACE(testing::Message() << "held " << h.gain << " at " << h.late);
            // The table in memory, without the held increment.
            alignas(32) uint16_t cell[256];
            auto without_held = [&] {
                std::copy(table, table + 256, cell);
                cell[column_counts::cell_of(h.late)] = static_cast<uint16_t>(ct.count[h.late] - h.gain);
                return cell;
            };
            uint32_t s = 0;
            uint32_t cum = ct.below;
            for (uint32_t t = ct.below; t < ct.below + sum; t += step) {
                while (cum + ct.count[s] <= t)
                    cum += ct.count[s++];
                SCOPED_TRACE(testing::Message() << "target " << t);
                std::vector<column_counts::found> got;
                // Each form puts the increment into memory.
                auto check_memory = [&] { return std::equal(cell, cell + 256, table); };
                got.push_back(column_counts::plain::find(without_held(), t, ct.below, h));
                ASSERT_TRUE(check_memory());
                got.push_back(column_counts::find(without_held(), t, ct.below, h));
                ASSERT_TRUE(check_memory());
#if defined(__AVX2__)
                got.push_back(column_counts::avx2::find(without_held(), t, ct.below, h));
                ASSERT_TRUE(check_memory());
#endif
                for (size_t form = 0; form < got.size(); ++form) {
                    ASSERT_EQ(got[form].s, s) << "form " << form;
                    ASSERT_EQ(got[form].cum, cum) << "form " << form;
                    ASSERT_EQ(got[form].freq, ct.count[s]) << "form " << form;
                }
            }
            // The last target of the interval: the last non-zero count.
            const column_counts::found last = column_counts::find(without_held(), ct.below + sum - 1, ct.below, h);
            EXPECT_EQ(last.cum + last.freq, ct.below + sum);
        }
    }
}

// Each form of the update changes the count of its byte value alone, at
// the first and last row and column and inside.
TEST(ColumnCounts, UpdatesRaiseOneCount)
{
    for (uint32_t s : {0u, 15u, 16u, 97u, 128u, 240u, 255u}) {
        for (uint32_t gain : {8u, 16u}) {
            SCOPED_TRACE(testing::Message() << "byte " << s << ", gain " << gain);
            alignas(32) uint16_t before[256];
            for (uint32_t i = 0; i < 256; ++i)
                before[i] = static_cast<uint16_t>(3 * i + 1);
            alignas(32) uint16_t plain[256];
            std::copy(before, before + 256, plain);
            column_counts::plain::add(plain, s, gain);
            alignas(32) uint16_t fast[256];
            std::copy(before, before + 256, fast);
            column_counts::add(fast, s, gain);
            for (uint32_t i = 0; i < 256; ++i) {
                const uint32_t want = before[i] + (i == column_counts::cell_of(s) ? gain : 0);
                ASSERT_EQ(plain[i], want) << i;
                ASSERT_EQ(fast[i], want) << i;
            }
        }
    }
}

}  // namespace
