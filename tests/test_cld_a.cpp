#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <span>

#include "CODER/cld-a.h"
#include "MODEL/o0c_v0.h"
#include "MODEL/o0c_v1.h"
#include "MODEL/o0c_v2.h"
#include "MODEL/o0c_vs4.h"
#include "coder_steps.h"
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
    uint64_t read = decode_steps_with<cld_a>(stream, steps, [&](size_t i, uint32_t v, const cld_a& c) {
        EXPECT_LT(v, steps[i].total - 1) << "step " << i;
        EXPECT_TRUE(same_bits(c.range, widths[i])) << "step " << i;
    });
    EXPECT_EQ(read, stream.size());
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

// The decoder's arithmetic in the forms that define it: the target with its
// check on v + 1 converted from the integer, d = (bot + (2^63 + 1)) - 2^63,
// code_offset - d and top - d, the renormalisation through a 64-bit integer,
// and the load whose high half is code_offset converted to int32. The coder
// computes the same values by other means (frndint, (top - 1) - floor(bot),
// the load on the unit, the check on frndint(t) + 1 with its fallback), and
// must agree with these bit for bit also on the states that only damaged
// streams reach: code_offset negative, at or above range, far out of range.
struct first_form_decoder {
    ext range, code_offset;
    uint32_t spare_bit = 0;

    uint32_t target(uint32_t total) const
    {
        ext n = ext_from_i32(static_cast<int32_t>(total));
        ext q = range / n;
        ext t = (n * code_offset) / range;
        uint32_t v = static_cast<uint32_t>(ext_trunc_i64(t));
        if (v + 1 < total && q * ext_from_i32(static_cast<int32_t>(v + 1)) < code_offset)
            ++v;
        return v;
    }
    // Returns whether a word was loaded.
    bool decode(uint32_t cum, uint32_t freq, uint32_t total, uint32_t word)
    {
        ext q = range / ext_from_i32(static_cast<int32_t>(total));
        ext top = q * ext_from_i32(static_cast<int32_t>(cum + freq));
        ext bot = q * ext_from_i32(static_cast<int32_t>(cum));
        ext two_63 = ext_from_i64(INT64_MIN) * ext_from_i32(-1);
        ext d = (bot + (two_63 + ext_from_i32(1))) - two_63;
        code_offset = code_offset - d;
        range = top - d;
        if (!(range < ext_from_i64(int64_t(1) << 31)))
            return false;
        range = ext_from_i64(ext_trunc_i64(range) << 32 | 0xFFFFFFFF);
        uint32_t high = static_cast<uint32_t>(ext_trunc_i32(code_offset));
        uint32_t next = spare_bit << 31 | word >> 1;
        code_offset = ext_from_i64(static_cast<int64_t>(uint64_t(high) << 32 | next));
        spare_bit = word & 1;
        return true;
    }
};

TEST(CldA, DecoderMatchesTheFirstFormsOnValidAndDamagedStates)
{
    std::mt19937_64 rng(31);
    const size_t cases = 40000;
    bytes words(12 + 4 * cases);
    for (uint8_t& b : words)
        b = static_cast<uint8_t>(rng());
    streams io(words, 0);
    cld_a c;
    c.coder_init_dec();
    first_form_decoder f{c.range, c.code_offset, c.spare_bit};
    size_t next_word = 3, loads = 0, targets_moved = 0, damaged = 0;
    const uint32_t totals[] = {1, 2, 3, 945, 4017, 65519, 65536};
    for (size_t i = 0; i < cases; ++i) {
        uint32_t total = i % 3 ? 1 + static_cast<uint32_t>(rng() % 65536) : totals[i % std::size(totals)];
        // A width the coder can hold and a code point: mostly inside
        // [0, range), some at the share edges of a target, and some that
        // no valid stream gives.
        // Widths spread over every octave, so that many steps renormalise.
        uint32_t octave = 31 + static_cast<uint32_t>(rng() % 32);
        uint64_t range = (uint64_t(1) << octave) + rng() % (uint64_t(1) << octave);
        ext width = ext_from_i64(ext_opaque(static_cast<int64_t>(range)));
        int64_t point;
        switch (i % 8) {
        case 0: point = -static_cast<int64_t>(rng() % 4); break;  // t in (-1, 0] and just below
        case 1: point = -static_cast<int64_t>(rng() >> 1); break;  // far below 0
        case 2: point = static_cast<int64_t>(range + rng() % (uint64_t(1) << 62)); break;  // t >= total
        case 3: point = static_cast<int64_t>(range - 1 - rng() % 4); break;  // t near total
        case 4: {  // the first point of a share, where the target may come out one low
            ext q = width / ext_from_i32(static_cast<int32_t>(total));
            point = ext_trunc_i64(q * ext_from_i32(static_cast<int32_t>(rng() % total))) + 1;
            break;
        }
        default: point = static_cast<int64_t>(rng() % range); break;
        }
        c.range = f.range = width;
        c.code_offset = f.code_offset = ext_from_i64(ext_opaque(point));
        damaged += point < 0 || static_cast<uint64_t>(point) >= range;

        uint32_t v = c.coder_target(total);
        ASSERT_EQ(v, f.target(total)) << "case " << i << ": range " << range << ", point " << point
                                      << ", total " << total;
        targets_moved += v != static_cast<uint32_t>(ext_trunc_i64(
                                  (ext_from_i32(static_cast<int32_t>(total)) * c.code_offset) / c.range));
        // The step of the target's symbol when there is one, else any step.
        uint32_t cum = v < total ? v : static_cast<uint32_t>(rng() % total);
        uint32_t freq = 1 + static_cast<uint32_t>(rng() % (total - cum));
        uint32_t word = words[4 * next_word] | words[4 * next_word + 1] << 8 |
                        words[4 * next_word + 2] << 16 | uint32_t(words[4 * next_word + 3]) << 24;
        c.coder_decode(cum, freq, total);
        if (f.decode(cum, freq, total, word))
            ++next_word, ++loads;
        ASSERT_TRUE(same_bits(c.range, f.range)) << "case " << i;
        ASSERT_TRUE(same_bits(c.code_offset, f.code_offset)) << "case " << i;
        ASSERT_EQ(c.spare_bit, f.spare_bit) << "case " << i;
    }
    c.in.detach();
    EXPECT_EQ(in_pos, 4 * next_word);
    // The table reached the paths it is for.
    EXPECT_GT(loads, cases / 20);
    EXPECT_GT(damaged, cases / 4);
    EXPECT_GT(targets_moved, 0u);
}

// The encoder's width in the form that defines it: d = (bot + (2^63 + 1)) -
// 2^63, top - d, and the renormalisation through a 64-bit integer when that
// is below 2^31. The coder mostly decides whether to renormalise from an
// estimate made ahead of the width, and must renormalise exactly where this
// form does.
struct first_form_width {
    ext range = ext_from_i64(ext_opaque(std::numeric_limits<int64_t>::max()));

    // Returns top - d, before any renormalisation.
    ext encode(uint32_t cum, uint32_t freq, uint32_t total)
    {
        ext q = range / ext_from_i32(static_cast<int32_t>(total));
        ext top = q * ext_from_i32(static_cast<int32_t>(cum + freq));
        ext bot = q * ext_from_i32(static_cast<int32_t>(cum));
        ext two_63 = ext_from_i64(INT64_MIN) * ext_from_i32(-1);
        ext d = (bot + (two_63 + ext_from_i32(1))) - two_63;
        ext width = top - d;
        range = width;
        if (range < ext_from_i64(int64_t(1) << 31))
            range = ext_from_i64(ext_trunc_i64(range) << 32 | 0xFFFFFFFF);
        return width;
    }
};

// The step (cum, freq, total) whose width from `range` comes nearest to
// `target`, over the totals from 16384 to 65536; cum is random.
step toward(int64_t range, int64_t target, std::mt19937_64& rng)
{
    uint32_t best_total = 65536, best_freq = 1;
    double best = std::numeric_limits<double>::max();
    for (uint32_t total = 16384; total <= 65536; ++total) {
        unsigned __int128 wanted = static_cast<unsigned __int128>(target) * total;
        uint64_t freq = static_cast<uint64_t>((2 * wanted + static_cast<uint64_t>(range)) /
                                              (2 * static_cast<unsigned __int128>(range)));
        freq = std::clamp<uint64_t>(freq, 1, total);
        double miss = std::abs(static_cast<double>(range) * static_cast<double>(freq) / total -
                               static_cast<double>(target));
        if (miss < best) {
            best = miss;
            best_total = total;
            best_freq = static_cast<uint32_t>(freq);
        }
    }
    uint32_t cum = static_cast<uint32_t>(rng() % (best_total - best_freq + 1));
    return {cum, best_freq, best_total};
}

// Steps steered so that the width before renormalisation lands within a few
// units of 2^31 on either side, where the estimate of coder_encode is at its
// bound, and near 2^31 right after a renormalisation, where the estimate of
// the step before does not hold, between random steps. The encoder's width
// must equal the first form's, bit for bit, after every step, also after the
// renormalisations that the estimate decides, which form the new width from
// the step's top.
TEST(CldA, EncoderRenormalisesExactlyWhereTheFirstFormDoes)
{
    std::mt19937_64 rng(47);
    streams s({}, 1 << 16);
    cld_a c;
    c.coder_init_enc();
    first_form_width f;
    const int64_t two_31 = int64_t(1) << 31;
    size_t just_below = 0, just_above = 0, after_a_renormalisation = 0, decided = 0;
    bool renormalised = false;
    for (size_t i = 0; i < 4000; ++i) {
        int64_t range = ext_trunc_i64(f.range);
        step st;
        if (renormalised && range < (int64_t(1) << 48)) {
            // Near 2^31 from a width of about 2^47, by totals near 65536.
            const int64_t misses[] = {-(int64_t(1) << 16), 0, int64_t(1) << 13, int64_t(1) << 14,
                                      int64_t(1) << 16};
            st = toward(range, two_31 + misses[rng() % 5], rng);
        } else if (i % 5 == 4) {
            uint32_t total = 1 + static_cast<uint32_t>(rng() % 65536);
            uint32_t cum = static_cast<uint32_t>(rng() % total);
            st = {cum, 1 + static_cast<uint32_t>(rng() % (total - cum)), total};
        } else if (range > (int64_t(1) << 35)) {
            st = toward(range, int64_t(1) << 33, rng);  // on the way down
        } else if (range < two_31 + (int64_t(1) << 15) && i % 2) {
            // From a width just above 2^31 this leaves q - 1, just below
            // 2^15: renormalised, just below 2^47.
            st = {0, 1, 65536};
        } else {
            st = toward(range, two_31 - 24 + static_cast<int64_t>(rng() % 48), rng);
        }
        c.coder_encode(st.cum, st.freq, st.total);
        int64_t width = ext_trunc_i64(f.encode(st.cum, st.freq, st.total));
        ASSERT_TRUE(same_bits(c.range, f.range)) << "step " << i << ": " << st;
        just_below += width >= two_31 - 24 && width < two_31;
        just_above += width >= two_31 && width < two_31 + 24;
        after_a_renormalisation += renormalised && width >= two_31 - (int64_t(1) << 17) &&
                                   width < two_31 + (int64_t(1) << 17);
        // The estimate is the exact width within a few units, and it holds
        // unless the step before renormalised.
        decided += !renormalised && width < two_31 - 64;
        renormalised = width < two_31;
    }
    c.coder_flush();
    // The steering reached what it is for.
    EXPECT_GT(just_below, 200u);
    EXPECT_GT(just_above, 50u);
    EXPECT_GT(after_a_renormalisation, 100u);
    EXPECT_GT(decided, 200u);
}

// A model composed with cld-a, in-process.
struct composition {
    const char* model;
    bytes (*compress)(std::span<const uint8_t>);
    bytes (*decompress)(std::span<const uint8_t>, uint64_t*);
    std::vector<step> (*steps)(const bytes&);
    size_t rescale_run;  // bytes of one value after which the counts are halved
};

void PrintTo(const composition& m, std::ostream* os) { *os << m.model; }

#define WITH_CLD_A(model, rescale_run)                                                     \
    composition{#model, &compress<model::encode_file<cld_a>>,                               \
                &decompress<model::decode_file<cld_a>>,                                     \
                &recorded_steps<model::encode_file<recording_coder>>, rescale_run}

const composition vs4 = WITH_CLD_A(o0c_vs4, 4079);

void expect_round_trip(const composition& m, const bytes& source, const char* what)
{
    bytes file = m.compress(source);
    ASSERT_EQ(file.size() % 4, 0u) << what;
    uint64_t consumed = 0;
    ASSERT_EQ(m.decompress(file, &consumed), source) << what << " " << to_hex(source);
    ASSERT_EQ(consumed, file.size()) << what << " " << to_hex(source);
}

// Whole files whose last byte's code point lies one unit above the bottom of
// its share (where the flush leaves it), and total * code_offset / range
// comes out just below cum: decoded without the correction of the target,
// the last byte comes back one too low.
struct last_share_file {
    const char* name;
    bytes source;
    step last;
};

bytes zeros_then(size_t n, uint8_t last)
{
    bytes b(n, 0x00);
    b.push_back(last);
    return b;
}

TEST(CldA, CodePointAtTheBottomOfTheLastShare)
{
    const last_share_file files[] = {
        {"random 44 bytes",
         from_hex("6B 00 96 A1 1A 8C A6 6C 93 B0 17 94 5E 55 A7 E3 07 30 15 F2 7D D3 18 1F 9F 26 "
                  "C3 25 8B 70 6B E5 A9 83 6E 6E 31 CC A8 14 43 E9 B1 FD"),
         {941, 1, 945}},
        {"72 zeros, F0", zeros_then(72, 0xF0), {1392, 1, 1409}},
        {"306 zeros, 17", zeros_then(306, 0x17), {4919, 1, 5153}},
        {"1250 zeros, 8D", zeros_then(1250, 0x8D), {20141, 1, 20257}},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        ASSERT_EQ(vs4.steps(f.source).back(), f.last);
        expect_round_trip(vs4, f.source, f.name);
    }
}

// The decoder's correction of the target, and the rest of the coder, must
// hold for the totals of every model: each composition round-trips every
// one- and two-byte input, runs of one value to past its first rescale, and
// short random inputs.
class CldAProperty : public testing::TestWithParam<composition> {};

TEST_P(CldAProperty, EveryOneAndTwoByteInput)
{
    const composition& m = GetParam();
    for (uint32_t a = 0; a < 256; ++a) {
        expect_round_trip(m, bytes{uint8_t(a)}, "one byte");
        for (uint32_t b = 0; b < 256; ++b)
            expect_round_trip(m, bytes{uint8_t(a), uint8_t(b)}, "two bytes");
    }
}

// Runs of one value up to past the first rescale, and short random inputs
// that end in a run of 0x00 or 0xFF (which keeps low at an edge of its
// interval while the flush comes).
TEST_P(CldAProperty, RunsAndRunEndings)
{
    const composition& m = GetParam();
    const size_t r = m.rescale_run;
    std::vector<step> steps = m.steps(bytes(r + 1, 0x41));
    ASSERT_LT(steps.back().total, steps[steps.size() - 2].total) << "no rescale after " << r;
    const size_t lengths[] = {3, 17, 100, 1000, r - 1, r, r + 1, r + 2000};
    for (uint32_t v : {0x00u, 0x01u, 0x7Fu, 0x80u, 0xFEu, 0xFFu})
        for (size_t n : lengths)
            expect_round_trip(m, bytes(n, uint8_t(v)), "run");
    std::mt19937 rng(21);
    for (int i = 0; i < 3000; ++i) {
        bytes b = random_bytes(rng() % 12, rng(), i % 3 ? 256 : 2);
        b.insert(b.end(), 1 + rng() % 40, i % 2 ? 0xFF : 0x00);
        expect_round_trip(m, b, "run ending");
    }
}

TEST_P(CldAProperty, ShortRandomInputs)
{
    const composition& m = GetParam();
    std::mt19937 rng(22);
    for (int i = 0; i < 6000; ++i) {
        int alphabet = (i % 4 == 0) ? 2 : (i % 4 == 1) ? 16 : 256;
        expect_round_trip(m, random_bytes(1 + rng() % 64, rng(), alphabet), "random");
    }
}

INSTANTIATE_TEST_SUITE_P(Models, CldAProperty,
                         testing::Values(WITH_CLD_A(o0c_v0, 65281), WITH_CLD_A(o0c_v1, 8161),
                                         WITH_CLD_A(o0c_v2, 4096), vs4),
                         [](const auto& info) { return std::string(info.param.model); });

}  // namespace
