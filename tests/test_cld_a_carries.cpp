// cld-a's deferred all-ones words and carries, end to end.
//
// A candidate word of 0xFFFFFFFF, and a carry into the words held back
// behind it, come about once in some 2^32 renormalisations, so neither real
// data nor fuzzing reaches them. The step sequences below were found by
// steering the encoder: every step keeps a chosen code point inside the
// interval, so that at each renormalisation the window of low holds the
// word chosen for it (0x1234567A, 0xFFFFFFFF, 0x2468ACE0, ...), either
// wholly or straddling the boundary to the next word, which leaves room for
// a carry later. Each table row gives the steps, what the encoder does at
// each renormalisation and at the flush (see settled()), and the stream it
// writes; the stream must then decode through the same steps, on whichever
// arithmetic the build uses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CODER/cld-a.h"
#include "deferred_runs.h"

namespace {

std::vector<uint32_t> words_of(const bytes& b)
{
    std::vector<uint32_t> w;
    for (size_t i = 0; i + 4 <= b.size(); i += 4)
        w.push_back(b[i] | b[i + 1] << 8 | b[i + 2] << 16 | uint32_t(b[i + 3]) << 24);
    return w;
}

std::string hex_words(const std::vector<uint32_t>& w)
{
    std::string s;
    char buf[12];
    for (uint32_t x : w) {
        std::snprintf(buf, sizeof buf, "%s%08X", s.empty() ? "" : " ", x);
        s += buf;
    }
    return s;
}

encoded encode_steps(const std::vector<step>& steps)
{
    return encode_steered<uint32_t, cld_a>(
        steps, 0xFFFFFFFFu, [](const cld_a& c) { return c.held_word; },
        [](const cld_a& c) { return c.pending_words; }, words_of);
}

class CldADeferred : public testing::TestWithParam<steered> {};

TEST_P(CldADeferred, TakesThePathAndRoundTrips)
{
    const steered& k = GetParam();
    encoded e = encode_steps(k.steps);
    EXPECT_EQ(e.path, k.path);
    EXPECT_EQ(hex_words(words_of(e.stream)), k.stream);
    EXPECT_EQ(decode_steps<cld_a>(e.stream, k.steps), e.stream.size());
}

// Every row starts with the same first window, which holds 0x1234567A (or
// straddles it and 0x1234567B).
INSTANTIATE_TEST_SUITE_P(
    Steered, CldADeferred,
    testing::Values(
        steered{"OneDeferredThenSettled",
                {{4659, 3, 65536}, {29139, 170, 65536}, {33092, 64, 65536}, {62980, 4, 65536},
                 {33024, 257, 65536}, {32904, 125, 65536}, {5612, 3, 65536}, {30172, 174, 65536},
                 {32854, 116, 65536}},
                "wds|w",
                "00000000 1234567A FFFFFFFF 2468ACE0 42F5C2C2 00000002"},
        steered{"OneDeferredThenACarry",
                {{4659, 3, 65536}, {29139, 170, 65536}, {33092, 64, 65536}, {62980, 4, 65536},
                 {33025, 257, 65536}, {32692, 127, 65536}, {49386, 1, 65536}, {43162, 516, 65536},
                 {32779, 95, 65536}},
                "wdc|w",
                "00000000 1234567B 00000000 2468ACE0 09B6CA00 00000002"},
        steered{"TwoDeferredThenACarry",
                {{4659, 3, 65536}, {29139, 170, 65536}, {33092, 64, 65536}, {62980, 4, 65536},
                 {33025, 257, 65536}, {32692, 127, 65536}, {39991, 3, 65536}, {31649, 172, 65536},
                 {33065, 121, 65536}, {43181, 2, 65536}, {36709, 270, 65536}, {32848, 85, 65536}},
                "wddc|w",
                "00000000 1234567B 00000000 00000000 2468ACE0 6FB7F1C8 00000002"},
        steered{"FlushSettlesTheDeferredWord",
                {{4659, 3, 65536}, {29139, 170, 65536}, {33092, 64, 65536}, {62980, 4, 65536},
                 {33024, 257, 65536}, {32922, 126, 65536}},
                "wd|s",
                "00000000 1234567A FFFFFFFF 32FECC00 00000002"},
        steered{"FlushCarriesIntoTheDeferredWord",
                {{4659, 3, 65536}, {29139, 170, 65536}, {33092, 64, 65536}, {62980, 4, 65536},
                 {33025, 257, 65536}, {32768, 70, 65536}, {61321, 1, 65536}},
                "wd|c",
                "00000000 1234567B 00000000 7FFE6901 14000002"},
        steered{"DefersAgainAfterACarry",
                {{4659, 3, 65536}, {29139, 170, 65536}, {33092, 64, 65536}, {62980, 4, 65536},
                 {33025, 257, 65536}, {32692, 127, 65536}, {49386, 1, 65536}, {43163, 516, 65536},
                 {32657, 123, 65536}, {62948, 1, 65536}, {65004, 532, 65536}, {47324, 123, 65536},
                 {47677, 2, 65536}, {43937, 266, 65536}, {32998, 85, 65536}},
                "wdcdc|w",
                "00000000 1234567B 00000000 2468ACE1 00000000 369CF258 6F6A98EC 00000002"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
