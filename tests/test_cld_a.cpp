#include <gtest/gtest.h>

#include "CODER/cld-a.h"
#include "MODEL/o0c_vs4.h"
#include "model_calls.h"
#include "support.h"

namespace {

using o0c_vs4::decode_file;
using o0c_vs4::encode_file;

bytes compress_cld(const bytes& source) { return compress<encode_file<cld_a>>(source); }

bytes decompress_cld(const bytes& file, uint64_t* consumed = nullptr)
{
    return decompress<decode_file<cld_a>>(file, consumed);
}

constexpr auto steps_of = recorded_steps<encode_file<recording_coder>>;

TEST(CldA, WholeFilesAreExact)
{
    EXPECT_EQ(to_hex(compress_cld({})), "00 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00");
    EXPECT_EQ(to_hex(compress_cld(from_text("a"))),
              "01 00 00 00 00 00 00 00 9F 60 9F 60 A2 60 9F 60");
    EXPECT_EQ(to_hex(compress_cld(from_text("abc"))),
              "03 00 00 00 00 00 00 00 35 49 0A 61 D2 24 1E F9");
}

TEST(CldA, EmptyStreamPrimesOnTwelveBytes)
{
    uint64_t consumed = 0;
    EXPECT_TRUE(decompress_cld(compress_cld({}), &consumed).empty());
    EXPECT_EQ(consumed, 16u);
}

#if defined(__x86_64__) || defined(__i386__)
uint16_t control_word()
{
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw) : : "memory");
    return cw;
}

void load_control_word(uint16_t cw) { asm volatile("fldcw %0" : : "m"(cw) : "memory"); }

// The caller's control word comes back after encoding and after decoding,
// whatever it was; the coding itself is unaffected by it. (The software
// path never touches it.)
TEST(CldA, RestoresTheCallersControlWord)
{
    const uint16_t before = control_word();
    bytes source = from_text("abc");
    for (uint16_t caller : {uint16_t(0x037F), uint16_t(0x027F), uint16_t(0x0C7F)}) {
        load_control_word(caller);
        bytes file = compress_cld(source);
        EXPECT_EQ(control_word(), caller);
        bytes back = decompress_cld(file);
        EXPECT_EQ(control_word(), caller);
        load_control_word(before);
        EXPECT_EQ(to_hex(file), "03 00 00 00 00 00 00 00 35 49 0A 61 D2 24 1E F9");
        EXPECT_EQ(back, source);
    }
}
#endif

struct word_queue {
    uint32_t held, pending;
};

// One word out of the window, from low (as the whole number it stands for)
// and the queue given; returns the words written.
std::vector<uint32_t> shift_out(uint64_t low, word_queue q, word_queue* after)
{
    streams s({}, 64);
    cld_a c;
    c.coder_init_enc();
    c.low = ext_from_i64(static_cast<int64_t>(low ^ (uint64_t(1) << 63)));
    c.held_word = q.held;
    c.pending_words = q.pending;
    c.shift_word_out();
    c.out.detach();
    *after = {c.held_word, c.pending_words};
    // The rest of the window moved up by 32 bits.
    uint64_t rest = static_cast<uint64_t>(ext_trunc_i64(c.low)) ^ (uint64_t(1) << 63);
    EXPECT_EQ(rest, (low & 0x7FFFFFFF) << 32);
    bytes b = s.output();
    std::vector<uint32_t> words;
    for (size_t i = 0; i + 4 <= b.size(); i += 4)
        words.push_back(b[i] | b[i + 1] << 8 | b[i + 2] << 16 | uint32_t(b[i + 3]) << 24);
    return words;
}

TEST(CldA, ShiftWordOutSettlesOrDefers)
{
    const uint64_t carry = uint64_t(1) << 63;
    const uint64_t window = uint64_t(0xABCD1234) << 31 | 0x55;  // candidate ABCD1234
    word_queue after;
    // Bit 63 set: the carry reaches the held word and turns the run to zeros.
    EXPECT_EQ(shift_out(carry | window, {0x1234, 2}, &after),
              (std::vector<uint32_t>{0x1235, 0, 0}));
    EXPECT_EQ(after.held, 0xABCD1234u);
    EXPECT_EQ(after.pending, 0u);
    // No carry: the held word and a run of all-ones words.
    EXPECT_EQ(shift_out(window, {0x1234, 2}, &after),
              (std::vector<uint32_t>{0x1234, 0xFFFFFFFF, 0xFFFFFFFF}));
    EXPECT_EQ(after.held, 0xABCD1234u);
    EXPECT_EQ(after.pending, 0u);
    // An all-ones candidate is only counted.
    EXPECT_TRUE(shift_out(uint64_t(0xFFFFFFFF) << 31 | 5, {0x1234, 2}, &after).empty());
    EXPECT_EQ(after.held, 0x1234u);
    EXPECT_EQ(after.pending, 3u);
}

// Drives the coder by hand through the steps of the model for `source` and
// checks that the decoder's width equals the encoder's, bit for bit, after
// every step, and that every target lies below total - 1 inside its interval.
// Equal in all 80 bits of the extended format.
bool same_bits(const ext& a, const ext& b)
{
#if KELVORO_CLD_A_X87
    return std::memcmp(&a, &b, 10) == 0;
#else
    return a.image() == b.image();
#endif
}

TEST(CldA, DecoderRepeatsTheEncodersWidthExactly)
{
    bytes source = skewed_bytes(30000, 12);
    source.insert(source.end(), 5000, 0xFF);
    std::vector<step> steps = steps_of(source);
    std::vector<ext> widths;
    bytes stream;
    {
        streams s({}, 16);
        cld_a c;
        c.coder_init_enc();
        for (const step& st : steps) {
            c.coder_encode(st.cum, st.freq, st.total);
            widths.push_back(c.range);
        }
        c.coder_flush();
        stream = s.output();
    }
    ASSERT_EQ(stream.size() % 4, 0u);
    ASSERT_EQ(to_hex(bytes(stream.begin(), stream.begin() + 4)), "00 00 00 00");
    EXPECT_EQ(stream[stream.size() - 4] & 1, 0) << "the last word is even";
    streams s(stream, 0);
    cld_a c;
    c.coder_init_dec();
    for (size_t i = 0; i < steps.size(); ++i) {
        const step& st = steps[i];
        uint32_t v = c.coder_target(st.total);
        ASSERT_TRUE(v >= st.cum && v < st.cum + st.freq && v < st.total - 1) << "step " << i;
        c.coder_decode(st.cum, st.freq, st.total);
        ASSERT_TRUE(same_bits(c.range, widths[i])) << "step " << i;
    }
    c.in.detach();
    EXPECT_EQ(in_pos, stream.size());
}

// The share of (cum, freq) in a width `range` of `total`, as the interval
// step makes it: [floor(q cum) + 1, q (cum + freq)) with q = range / total,
// every operation rounded toward zero; `first` and `last` are its first and
// last whole code points (code_offset values). The first point is where the
// target is most easily rounded one low, the next one is where the flush
// leaves the last symbol's code point, and the last is where a target that
// is pushed up names the next symbol.
struct share {
    const char* name;
    uint64_t range;
    uint32_t total, cum, freq;
    uint64_t first, last;
};

void PrintTo(const share& s, std::ostream* os) { *os << s.name; }

struct probe {
    uint32_t target;
    bool inside;  // the decoding step for (cum, freq) leaves 0 <= code_offset < range
};

// A decoder with the given width and code point: its target for `total`,
// and whether the step for the share keeps the code point inside.
probe probe_at(const share& s, uint64_t point)
{
    streams io(bytes(12, 0), 0);
    cld_a c;
    c.coder_init_dec();
    c.range = ext_from_i64(ext_opaque(static_cast<int64_t>(s.range)));
    c.code_offset = ext_from_i64(ext_opaque(static_cast<int64_t>(point)));
    probe p;
    p.target = c.coder_target(s.total);
    c.coder_decode(s.cum, s.freq, s.total);
    p.inside = c.code_offset >= ext_from_i32(0) && c.code_offset < c.range;
    c.in.detach();
    return p;
}

class CldATarget : public testing::TestWithParam<share> {};

TEST_P(CldATarget, NamesTheShareAtItsEdges)
{
    const share& s = GetParam();
    // The table's points are the edges of the share.
    ASSERT_FALSE(probe_at(s, s.first - 1).inside);
    ASSERT_TRUE(probe_at(s, s.first).inside);
    ASSERT_TRUE(probe_at(s, s.last).inside);
    ASSERT_FALSE(probe_at(s, s.last + 1).inside);
    for (uint64_t point : {s.first, s.first + 1, s.last}) {
        uint32_t v = probe_at(s, point).target;
        EXPECT_TRUE(v >= s.cum && v < s.cum + s.freq)
            << std::hex << "code point 0x" << point << std::dec << ": target " << v;
    }
}

// Widths near 2^63 with cum near total, for totals just below a power of
// two in three octaves: total * code_offset / range, rounded twice, falls
// three units in the last place below cum at the first point. And a width
// of 945 * 9 * 10^15, for which q is whole and so is q * (cum + freq), a
// point of no share: the quotient at the last point lies three units in the
// last place below cum + freq.
INSTANTIATE_TEST_SUITE_P(
    Shares, CldATarget,
    testing::Values(
        share{"Total945", 0x7E24B6ECC19BD17C, 945, 942, 1, 0x7DBE32AFDD704028, 0x7DE05EC4297EC5ED},
        share{"Total4017", 0x7E97BE7BEE33EE54, 4017, 4014, 1, 0x7E7F8A87B10941E3,
              0x7E879BD91AC22607},
        share{"Total65519", 0x7FFF5E303A5D1DB2, 65519, 65516, 1, 0x7FFDDE189E3B1057,
              0x7FFE5E207CF114C9},
        share{"WholeQuotient", 0x7607D47046B28000, 945, 100, 845, 0x0C7D713B49DA0001,
              0x7607D47046B27FFF}),
    [](const auto& info) { return std::string(info.param.name); });

void expect_round_trip(const bytes& source, const char* what)
{
    bytes file = compress_cld(source);
    ASSERT_EQ(file.size() % 4, 0u) << what;
    uint64_t consumed = 0;
    ASSERT_EQ(decompress_cld(file, &consumed), source) << what << " " << to_hex(source);
    ASSERT_EQ(consumed, file.size()) << what << " " << to_hex(source);
}

// The last byte is coded as (941, 1, 945) and the code point lies one unit
// above the bottom of its share: total * code_offset / range is 941 + 4e-17,
// which the rounded product and quotient take to just below 941.
TEST(CldA, CodePointAtTheBottomOfTheLastShare)
{
    bytes source = from_hex(
        "6B 00 96 A1 1A 8C A6 6C 93 B0 17 94 5E 55 A7 E3 07 30 15 F2 7D D3 18 1F 9F 26 C3 25 "
        "8B 70 6B E5 A9 83 6E 6E 31 CC A8 14 43 E9 B1 FD");
    ASSERT_EQ(steps_of(source).back(), (step{941, 1, 945}));
    expect_round_trip(source, "bottom of share");
}

TEST(CldAProperty, EveryOneAndTwoByteInput)
{
    for (uint32_t a = 0; a < 256; ++a) {
        expect_round_trip(bytes{uint8_t(a)}, "one byte");
        for (uint32_t b = 0; b < 256; ++b)
            expect_round_trip(bytes{uint8_t(a), uint8_t(b)}, "two bytes");
    }
}

// Runs of one value up to past the first rescale, and short random inputs
// that end in a run of 0x00 or 0xFF (which keeps low at an edge of its
// interval while the flush comes).
TEST(CldAProperty, RunsAndRunEndings)
{
    for (uint32_t v : {0x00u, 0x01u, 0x7Fu, 0x80u, 0xFEu, 0xFFu})
        for (size_t n : {3u, 17u, 100u, 1000u, 4078u, 4079u, 4080u, 6200u})
            expect_round_trip(bytes(n, uint8_t(v)), "run");
    std::mt19937 rng(21);
    for (int i = 0; i < 3000; ++i) {
        bytes b = random_bytes(rng() % 12, rng(), i % 3 ? 256 : 2);
        b.insert(b.end(), 1 + rng() % 40, i % 2 ? 0xFF : 0x00);
        expect_round_trip(b, "run ending");
    }
}

TEST(CldAProperty, ShortRandomInputs)
{
    std::mt19937 rng(22);
    for (int i = 0; i < 6000; ++i) {
        int alphabet = (i % 4 == 0) ? 2 : (i % 4 == 1) ? 16 : 256;
        expect_round_trip(random_bytes(1 + rng() % 64, rng(), alphabet), "random");
    }
}

}  // namespace
