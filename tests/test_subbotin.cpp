#include <gtest/gtest.h>

#include "CODER/subbotin.h"
#include "support.h"

namespace {

// Encodes a fixed list of steps and returns the coder stream.
bytes encode_steps(const std::vector<step>& steps)
{
    streams s({}, 64);
    subbotin c;
    c.coder_init_enc();
    for (const step& st : steps)
        c.coder_encode(st.cum, st.freq, st.total);
    c.coder_flush();
    return s.output();
}

struct golden {
    const char* name;
    std::vector<step> steps;
    const char* stream;
};

class SubbotinGolden : public testing::TestWithParam<golden> {};

TEST_P(SubbotinGolden, WritesTheExactStream)
{
    EXPECT_EQ(to_hex(encode_steps(GetParam().steps)), GetParam().stream);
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
    bytes stream = encode_steps(steps);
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

}  // namespace
