#include <gtest/gtest.h>

#include "CODER/subbotin.h"
#include "coder_steps.h"
#include "support.h"

namespace {

struct golden {
    const char* name;
    std::vector<step> steps;
    const char* stream;
};

class SubbotinGolden : public testing::TestWithParam<golden> {};

TEST_P(SubbotinGolden, WritesTheExactStream)
{
    EXPECT_EQ(to_hex(encode_steps<subbotin>(GetParam().steps, 64)), GetParam().stream);
}

// Decoding the stream meets every step's interval and reads the stream to its
// last byte and no further, even with more bytes behind it.
TEST_P(SubbotinGolden, DecodesTheStepsAndReadsExactlyTheStream)
{
    bytes stream = from_hex(GetParam().stream);
    bytes padded = stream;
    padded.insert(padded.end(), {0xAB, 0xCD, 0xEF});
    streams s(padded, 0);
    subbotin c;
    c.coder_init_dec();
    for (const step& st : GetParam().steps) {
        uint32_t v = c.coder_target(st.total);
        EXPECT_GE(v, st.cum);
        EXPECT_LT(v, st.cum + st.freq);
        c.coder_decode(st.cum, st.freq, st.total);
    }
    c.in.detach();
    EXPECT_EQ(in_pos, stream.size());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SubbotinGolden,
    testing::Values(
        golden{"Empty", {}, "00 00 00 00"},
        golden{"TotalOneCostsNothing", {{0, 1, 1}, {0, 1, 1}}, "00 00 00 00"},
        golden{"Abc", {{97, 1, 256}, {99, 1, 257}, {101, 1, 258}}, "61 63 00 71 F9 00"},
        golden{"CutAtStraddle", {{256, 1, 65536}}, "00 FF FF 00 00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Subbotin, StraddleCutLeavesTheDocumentedState)
{
    streams s({}, 64);
    subbotin c;
    c.coder_init_enc();
    c.coder_encode(256, 1, 65536);
    EXPECT_EQ(c.low, 0xFFFF0000u);
    EXPECT_EQ(c.range, 0x10000u);
    EXPECT_EQ(to_hex(bytes(out_buf, out_buf + 1)), "00");
}

TEST(Subbotin, StraddleStreamDecodesTarget256)
{
    streams s(from_hex("00 FF FF 00 00"), 0);
    subbotin c;
    c.coder_init_dec();
    EXPECT_EQ(c.coder_target(65536), 256u);
}

// Long random step sequences, including the full total and tiny intervals,
// round-trip through the coder alone; the coder's own assertions check that
// range stays at least 2^16 after every step.
TEST(Subbotin, RandomStepsRoundTrip)
{
    std::mt19937 rng(7);
    std::vector<step> steps;
    for (int i = 0; i < 200000; ++i) {
        uint32_t total = (i % 5 == 0) ? 65536 : 1 + rng() % 65536;
        uint32_t freq = (i % 3 == 0) ? 1 : 1 + rng() % total;
        uint32_t cum = rng() % (total - freq + 1);
        steps.push_back({cum, freq, total});
    }
    bytes stream = encode_steps<subbotin>(steps, 64);
    streams s(stream, 0);
    subbotin c;
    c.coder_init_dec();
    for (const step& st : steps) {
        uint32_t v = c.coder_target(st.total);
        ASSERT_TRUE(v >= st.cum && v < st.cum + st.freq);
        c.coder_decode(st.cum, st.freq, st.total);
    }
    c.in.detach();
    EXPECT_EQ(in_pos, stream.size());
}

// The dividends of the exactness tests for a divisor d: the edges (0, 1,
// powers of two and their neighbours, the greatest 32-bit value, d's
// neighbours, multiples of d and their neighbours up to the greatest below
// 2^32) and random ones.
std::vector<uint32_t> dividends(uint32_t d, std::mt19937& rng)
{
    std::vector<uint32_t> n = {0, 1, 2, 0xFFFFFFFF, 0xFFFFFFFE, 0x80000000, 0x7FFFFFFF, 0x80000001,
                               0x10000, 0xFFFF, 0x10001, 0x1000000, 0xFFFFFF};
    const uint64_t top = 0xFFFFFFFF / d;  // the greatest multiple of d is top * d
    for (uint64_t k : {uint64_t(1), uint64_t(2), uint64_t(3), top / 2, top - 1, top})
        for (int64_t delta : {-1, 0, 1}) {
            int64_t v = static_cast<int64_t>(k * d) + delta;
            if (k >= 1 && v >= 0 && v <= 0xFFFFFFFF)
                n.push_back(static_cast<uint32_t>(v));
        }
    for (int i = 0; i < 24; ++i)
        n.push_back(static_cast<uint32_t>(rng()));
    for (int i = 0; i < 8; ++i)  // near a random multiple
        n.push_back(static_cast<uint32_t>((1 + rng() % top) * d - rng() % 2));
    return n;
}

// The table holds of(total) for every total it covers, and each reciprocal
// is the least multiple of 2^-64 above 1 / total.
TEST(SubbotinReciprocal, TableHoldsTheReciprocalOfEveryTotal)
{
    ASSERT_EQ(total_reciprocal::table.size(), total_reciprocal::last - total_reciprocal::first + 1);
    for (uint32_t d = total_reciprocal::first; d <= total_reciprocal::last; ++d) {
        uint64_t m = total_reciprocal::table[d - total_reciprocal::first];
        ASSERT_EQ(m, total_reciprocal::of(d)) << d;
        // m * d = 2^64 + e with 0 <= e < d: mod 2^64 it is e, and
        // (m - 1) * d = 2^64 + e - d wraps to more than e, being below 2^64.
        ASSERT_LT(m * d, d) << d;
        ASSERT_GT(m * d - d, m * d) << d;
    }
}

#if defined(__SIZEOF_INT128__)
// The C++ form of the reciprocal quotient (the one used where the decoder
// has no x86-64 form) is exact for every divisor from 2 to 65536 and every
// kind of 32-bit dividend, also beyond the table's totals.
TEST(SubbotinReciprocal, QuotientIsExactForEveryTotal)
{
    std::mt19937 rng(11);
    for (uint32_t d = 2; d <= 65536; ++d) {
        const uint64_t m = total_reciprocal::of(d);
        for (uint32_t n : dividends(d, rng))
            ASSERT_EQ(total_reciprocal::quotient(n, m), n / d) << n << " / " << d;
    }
}

// The decoder's form on this build (on x86-64 with BMI2 the assembly block,
// else the C++ form) gives both quotients exactly, for every total of the
// table, every kind of range from the table's least total up, and targets
// of every kind.
TEST(SubbotinReciprocal, TargetByReciprocalIsExact)
{
    std::mt19937 rng(12);
    for (uint32_t d = total_reciprocal::first; d <= total_reciprocal::last; ++d) {
        const uint64_t& m = total_reciprocal::table[d - total_reciprocal::first];
        for (uint32_t range : dividends(d, rng)) {
            if (range < d)
                continue;
            const uint32_t q = range / d;
            for (uint32_t x : {0u, range - 1, 0xFFFFFFFFu, q - 1, q * (d - 1), static_cast<uint32_t>(rng())}) {
                uint32_t quotient = 0;
                ASSERT_EQ(total_reciprocal::target_by(x, range, m, quotient), x / q)
                    << x << ", " << range << " / " << d;
                ASSERT_EQ(quotient, q) << range << " / " << d;
                // The C++ twin of the x86-64 form agrees with it.
                ASSERT_EQ(total_reciprocal::quotient(range, m), quotient) << range << " / " << d;
            }
        }
    }
}
#endif

// coder_target's arithmetic for every total from 1 to 65536, through the
// reciprocal or the division as the total decides.
TEST(SubbotinReciprocal, TargetIsExactForEveryTotal)
{
    std::mt19937 rng(13);
    for (uint32_t d = 1; d <= 65536; ++d) {
        const uint32_t multiple = static_cast<uint32_t>(d * (1 + uint64_t(rng()) % (0xFFFFFFFF / d)));
        for (uint32_t range : {0x10000u, 0x10001u, 0xFFFFFFFFu, 0xFFFFFFFEu,
                               static_cast<uint32_t>(0x10000 + rng() % 0xFFFEFFFF), multiple}) {
            const uint32_t q = range / d;
            for (uint32_t x : {0u, range - 1, q - 1, q * (d - 1), static_cast<uint32_t>(rng() % range)}) {
                uint32_t quotient = 0;
                ASSERT_EQ(total_reciprocal::target(x, range, d, quotient), x / q)
                    << x << ", " << range << " / " << d;
                ASSERT_EQ(quotient, q) << range << " / " << d;
            }
        }
    }
}

}  // namespace
