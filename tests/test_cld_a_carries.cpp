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
#include "support.h"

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

struct encoded {
    std::string path;  // settled(): one letter per renormalisation, "|", the flush's
    bytes stream;
};

encoded encode_steps(const std::vector<step>& steps)
{
    encoded e;
    streams s({}, 16);
    cld_a c;
    c.coder_init_enc();
    auto run = [&](auto op) {
        uint32_t held = c.held_word, pending = c.pending_words;
        c.out.detach();
        uint64_t from = out_pos;
        c.out.attach();
        op();
        c.out.detach();
        std::vector<uint32_t> written = words_of(bytes(out_buf + from, out_buf + out_pos));
        c.out.attach();
        return settled(held, pending, c.pending_words, written, 0xFFFFFFFFu);
    };
    for (const step& st : steps) {
        char what = run([&] { c.coder_encode(st.cum, st.freq, st.total); });
        if (what != '-')
            e.path += what;
    }
    e.path += '|';
    e.path += run([&] { c.coder_flush(); });
    e.stream = s.output();
    return e;
}

// Decodes `stream` through the steps, each target inside its interval;
// returns the number of bytes read.
uint64_t decode_steps(const bytes& stream, const std::vector<step>& steps)
{
    streams s(stream, 0);
    cld_a c;
    c.coder_init_dec();
    for (size_t i = 0; i < steps.size(); ++i) {
        const step& st = steps[i];
        uint32_t v = c.coder_target(st.total);
        EXPECT_TRUE(v >= st.cum && v < st.cum + st.freq) << "step " << i << " " << st << ": " << v;
        c.coder_decode(st.cum, st.freq, st.total);
    }
    c.in.detach();
    return in_pos;
}

struct steered {
    const char* name;
    std::vector<step> steps;
    const char* path;
    const char* words;
};

void PrintTo(const steered& k, std::ostream* os) { *os << k.name; }

class CldADeferred : public testing::TestWithParam<steered> {};

TEST_P(CldADeferred, TakesThePathAndRoundTrips)
{
    const steered& k = GetParam();
    encoded e = encode_steps(k.steps);
    EXPECT_EQ(e.path, k.path);
    EXPECT_EQ(hex_words(words_of(e.stream)), k.words);
    EXPECT_EQ(decode_steps(e.stream, k.steps), e.stream.size());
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
