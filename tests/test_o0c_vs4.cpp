#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "MODEL/o0c_vs4.h"
#include "model_calls.h"
#include "support.h"

namespace {

using o0c_vs4::interval;
using o0c_vs4::tree;

constexpr auto steps_of = recorded_steps<o0c_vs4::encode_file<recording_coder>>;
constexpr auto expect_decoder_mirrors = expect_mirrored_decoding<
    o0c_vs4::encode_file<recording_coder>, o0c_vs4::decode_file<recording_coder>>;

// Every node against the counts it stands for, and total against their sum.
void expect_consistent(const tree& m)
{
    uint32_t sum = 0;
    for (uint32_t s = 0; s < 256; ++s) {
        ASSERT_GE(m.count[s], 1u) << "count " << s;
        sum += m.count[s];
    }
    EXPECT_EQ(m.total, sum + 1);
    for (uint32_t k = 0; k < 7; ++k)
        for (uint32_t p = 0; p < (1u << k); ++p) {
            uint32_t left = 0;
            uint32_t first = p << (8 - k);
            for (uint32_t s = first; s < first + (1u << (7 - k)); ++s)
                left += m.count[s];
            EXPECT_EQ(m.left_sum[(1u << k) - 1 + p], left) << "level " << k << " prefix " << p;
        }
}

interval interval_of(const tree& m, uint32_t c)
{
    uint32_t cum = 0;
    for (uint32_t s = 0; s < c; ++s)
        cum += m.count[s];
    return {cum, m.count[c]};
}

TEST(O0cVs4, InitialTreeHasUnitCountsAndPowerOfTwoNodes)
{
    tree m;
    expect_consistent(m);
    EXPECT_EQ(m.total, 257u);
    const uint32_t bases[7] = {0, 1, 3, 7, 15, 31, 63};
    for (uint32_t k = 0; k < 7; ++k)
        EXPECT_EQ(m.left_sum[bases[k]], 1u << (7 - k));
}

TEST(O0cVs4, FirstByteIsCodedAsItsOwnValueOf257)
{
    for (uint32_t c : {0u, 1u, 0x61u, 0x80u, 0xFEu, 0xFFu})
        EXPECT_EQ(steps_of(bytes{uint8_t(c)}), (std::vector<step>{{c, 1, 257}})) << c;
}

TEST(O0cVs4, ZeroThenFfLeavesTheTopUnitUnowned)
{
    tree m;
    m.encode_walk(0);
    m.add_to_total();
    EXPECT_EQ(m.count[0], 17u);
    EXPECT_EQ(m.total, 273u);
    const uint32_t path[7] = {0, 1, 3, 7, 15, 31, 63};
    const uint32_t sums[7] = {144, 80, 48, 32, 24, 20, 18};
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(m.left_sum[path[k]], sums[k]) << "level " << k;
    EXPECT_EQ(steps_of(from_hex("00 FF")), (std::vector<step>{{0, 1, 257}, {271, 1, 273}}));
}

// The encoder's walk yields the interval summed from the counts as they stood,
// and leaves the tree consistent, across many bytes and several rescales.
TEST(O0cVs4, WalksMatchPlainSumsAcrossRescales)
{
    tree m;
    bytes source = skewed_bytes(20000, 4);
    bytes extra = random_bytes(5000, 5);
    source.insert(source.end(), extra.begin(), extra.end());
    for (size_t i = 0; i < source.size(); ++i) {
        uint32_t c = source[i];
        interval want = interval_of(m, c);
        uint32_t total = m.total;
        interval got = m.encode_walk(c);
        ASSERT_EQ(got.cum, want.cum) << "byte " << i;
        ASSERT_EQ(got.freq, want.freq) << "byte " << i;
        ASSERT_LE(got.cum + got.freq, total - 1);
        ASSERT_LE(total, o0c_vs4::limit);
        m.add_to_total();
        if (i % 997 == 0)
            expect_consistent(m);
    }
    expect_consistent(m);
}

#if defined(__AVX2__)
// The encoder's fast walk, with the top four levels in a vector register,
// against the plain walk: the same interval for every byte and the same tree
// after it, across rescales, on sources that drive the top nodes past 2^15
// (runs below 0x80 fill the root, runs of one value its whole path) and that
// change path at every byte.
TEST(O0cVs4, EncodeWalkTopMatchesThePlainWalk)
{
    bytes runs(4078, 0x00);
    runs.resize(12000, 0xFF);
    bytes mixed = random_bytes(3000, 12);
    mixed.resize(9000, 0x41);
    bytes sweep;
    for (int i = 0; i < 40; ++i)
        for (uint32_t c = 0; c < 256; ++c)
            sweep.push_back(static_cast<uint8_t>(c));
    const std::vector<bytes> sources = {
        from_text("abracadabra, the quick brown fox jumps over the lazy dog"),
        skewed_bytes(20000, 4), random_bytes(20000, 9), runs, bytes(9000, 0x7F), bytes(9000, 0x80),
        mixed, sweep};
    for (const bytes& source : sources) {
        tree plain, fast;
        __m256i top = o0c_vs4::top_levels::load(fast);
        uint32_t fast_total = fast.total;
        for (size_t i = 0; i < source.size(); ++i) {
            const uint32_t c = source[i];
            interval want = plain.encode_walk(c);
            interval got = fast.encode_walk_top(c, top);
            ASSERT_EQ(got.cum, want.cum) << "byte " << i << " (" << c << ")";
            ASSERT_EQ(got.freq, want.freq) << "byte " << i << " (" << c << ")";
            plain.add_to_total();
            fast_total = fast.add_to_total(fast_total, top);
            ASSERT_EQ(fast_total, plain.total) << "byte " << i;
            if (i % 251 == 0 || i + 1 == source.size()) {
                tree seen = fast;
                o0c_vs4::top_levels::store(seen, top);
                ASSERT_EQ(0, std::memcmp(seen.left_sum, plain.left_sum, sizeof seen.left_sum)) << "byte " << i;
                ASSERT_EQ(0, std::memcmp(seen.count, plain.count, sizeof seen.count)) << "byte " << i;
            }
        }
    }
}
#endif

TEST(O0cVs4, FirstRescaleFollowsThe4079thEqualByte)
{
    const uint8_t v = 0x5C;
    std::vector<step> steps = steps_of(bytes(4081, v));
    EXPECT_EQ(steps[4077], (step{v, 1 + 16 * 4077, 65505 - 16}));
    EXPECT_EQ(steps[4078], (step{v, 65265 - 16, 65505}));
    EXPECT_EQ(steps[4079], (step{v, 32632, 32888}));
    EXPECT_EQ(steps[4080], (step{v, 32648, 32904}));

    tree m;
    for (int i = 0; i < 4079; ++i) {
        m.encode_walk(v);
        m.add_to_total();
    }
    EXPECT_EQ(m.count[v], 32632u);
    EXPECT_EQ(m.total, 32888u);
    expect_consistent(m);
}

// A decoder's walk (the fast one or the portable one) on target t < total - 1
// of m: a byte whose interval holds t, that interval, and the encoder's
// update of the byte.
void expect_decodes_as_encoded(const tree& m, uint32_t t, uint32_t (tree::*walk)(uint32_t, interval&))
{
    tree dec = m, enc = m;
    interval iv;
    uint32_t c = (dec.*walk)(t, iv);
    ASSERT_LT(c, 256u);
    interval want = enc.encode_walk(c);
    ASSERT_EQ(iv.cum, want.cum) << "target " << t;
    ASSERT_EQ(iv.freq, want.freq) << "target " << t;
    ASSERT_TRUE(t >= iv.cum && t < iv.cum + iv.freq) << "target " << t;
    ASSERT_EQ(0, std::memcmp(dec.left_sum, enc.left_sum, sizeof dec.left_sum)) << "target " << t;
    ASSERT_EQ(0, std::memcmp(dec.count, enc.count, sizeof dec.count)) << "target " << t;
    ASSERT_EQ(dec.total, enc.total) << "target " << t;
}

// The decoder's walk finds, for every target in [0, total - 1), the byte
// whose interval holds it, with that interval, and makes the encoder's update.
TEST(O0cVs4, DecodeWalkFindsTheByteOfEveryTarget)
{
    tree m;
    for (uint8_t c : skewed_bytes(3000, 6)) {
        m.encode_walk(c);
        m.add_to_total();
    }
    for (uint32_t t = 0; t + 1 < m.total; ++t) {
        ASSERT_NO_FATAL_FAILURE(expect_decodes_as_encoded(m, t, &tree::decode_walk));
    }
}

// Only a damaged stream gives a target in the unowned top unit or above: it
// decodes as byte 255 with byte 255's interval.
TEST(O0cVs4, TargetsAtOrAboveTheTopUnitDecodeAs255)
{
    tree m;
    for (uint8_t c : random_bytes(500, 8)) {
        m.encode_walk(c);
        m.add_to_total();
    }
    for (uint32_t t : {m.total - 1, m.total, m.total + 1000, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        tree dec = m;
        interval iv;
        EXPECT_EQ(dec.decode_walk(t, iv), 255u) << t;
        EXPECT_EQ(iv.cum, m.total - 1 - m.count[255]) << t;
        EXPECT_EQ(iv.freq, m.count[255]) << t;
    }
}

// The quarter turn is the two turns it stands for: at the node (left sum b)
// and then at the left child (left sum a) or at the right child (left sum
// c - b, of the remainder r - b).
TEST(O0cVs4, QuarterTurnIsTwoTurns)
{
    std::mt19937 rng(11);
    std::vector<uint32_t> rs = {0, 1, 2, 3, 15, 16, 17, 65518, 65519, 65520, 0x7FFFFFFF, 0xFFFFFFFF};
    for (int i = 0; i < 300; ++i)
        rs.push_back(rng() % 70000);
    for (int i = 0; i < 300; ++i) {
        uint32_t a = 1 + rng() % 30000, b = a + 1 + rng() % 30000, c = b + 1 + rng() % 5000;
        for (uint32_t r0 : rs) {
            uint32_t r = r0;
            o0c_vs4::quarter m = o0c_vs4::quarter_turn_plain(r, a, b, c);
            bool right = r0 >= b;
            uint32_t r1 = right ? r0 - b : r0;
            uint32_t n = right ? c - b : a;  // the child's left sum
            bool right2 = r1 >= n;
            ASSERT_EQ(r, right2 ? r1 - n : r1) << r0 << " " << a << " " << b << " " << c;
            ASSERT_EQ(m.rank(), 2 * uint32_t(right) + uint32_t(right2));
            ASSERT_EQ(m.below_a, r0 < a ? ~0u : 0u);
            ASSERT_EQ(m.below_b, r0 < b ? ~0u : 0u);
            ASSERT_EQ(m.below_c, r0 < c ? ~0u : 0u);
        }
    }
}

// Trees of several shapes: fresh, after text-like, skewed and random bytes,
// after long runs (counts near the limit, rescales) and with one byte
// holding nearly the whole total.
std::vector<tree> sample_trees()
{
    std::vector<tree> trees(1);
    auto after = [&](const bytes& source) {
        tree m;
        for (uint8_t c : source) {
            m.encode_walk(c);
            m.add_to_total();
        }
        trees.push_back(m);
    };
    after(from_text("abracadabra, the quick brown fox jumps over the lazy dog"));
    after(skewed_bytes(3000, 6));
    after(skewed_bytes(30000, 7));
    after(random_bytes(20000, 9));
    after(random_bytes(5000, 10, 4));
    bytes runs(4078, 0x00);
    runs.resize(8000, 0xFF);
    after(runs);
    after(bytes(4078, 0x80));
    after(bytes(4079, 0x7F));
    bytes mixed = random_bytes(3000, 12);
    mixed.resize(7000, 0x41);
    after(mixed);
    return trees;
}

// The decoder's fast form (assembly, on x86-64) against its portable form on
// tree m: the same byte, interval and updates for every target, and for the
// targets only a damaged stream gives.
void expect_walk_forms_agree(const tree& m)
{
    std::vector<uint32_t> targets;
    for (uint32_t t = 0; t + 1 < m.total; ++t)
        targets.push_back(t);
    for (uint32_t t : {m.total - 1, m.total, m.total + 1, 65535u, 65536u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
        targets.push_back(t);
    for (uint32_t t : targets) {
        tree fast = m, plain = m;
        interval iv_fast{1, 1}, iv_plain{2, 2};
        uint32_t c_fast = fast.decode_walk(t, iv_fast);
        uint32_t c_plain = plain.decode_walk_plain(t, iv_plain);
        ASSERT_EQ(c_fast, c_plain) << "target " << t << " of " << m.total;
        ASSERT_EQ(iv_fast.cum, iv_plain.cum) << "target " << t;
        ASSERT_EQ(iv_fast.freq, iv_plain.freq) << "target " << t;
        ASSERT_EQ(0, std::memcmp(fast.left_sum, plain.left_sum, sizeof fast.left_sum)) << "target " << t;
        ASSERT_EQ(0, std::memcmp(fast.count, plain.count, sizeof fast.count)) << "target " << t;
        ASSERT_EQ(fast.total, plain.total) << "target " << t;
    }
}

TEST(O0cVs4, DecodeWalkFormsAgree)
{
    for (const tree& m : sample_trees()) {
        expect_consistent(m);
        ASSERT_NO_FATAL_FAILURE(expect_walk_forms_agree(m));
    }
}

// The same with one count at the rescale bound (a run of 4078 bytes v: the
// next byte rescales) and right after the rescale (4079 bytes), for byte
// values v = 0x11 i, which put the large count in each of the four places of
// each of the four quarters that the last two turns choose among, and under
// each 4-bit prefix: the one large count is what the last turns' thresholds
// and freq are picked from when the target falls in it, and every threshold
// beside it is small.
TEST(O0cVs4, DecodeWalkFormsAgreeWithOneCountAtTheBound)
{
    for (uint32_t i = 0; i < 16; ++i)
        for (size_t run : {size_t(4078), size_t(4079)}) {
            const uint8_t v = static_cast<uint8_t>(0x11 * i);
            tree m;
            for (size_t k = 0; k < run; ++k) {
                m.encode_walk(v);
                m.add_to_total();
            }
            ASSERT_EQ(m.count[v], run == 4078 ? 65249u : 32632u) << int(v);
            ASSERT_NO_FATAL_FAILURE(expect_walk_forms_agree(m)) << "byte " << int(v) << ", run " << run;
        }
}

// The portable form alone, as the build for other processors runs it: the
// byte of every target with the encoder's update, and byte 255 for the
// targets of a damaged stream.
TEST(O0cVs4, PortableDecodeWalkFindsTheByteOfEveryTarget)
{
    for (const tree& m : sample_trees()) {
        for (uint32_t t = 0; t + 1 < m.total; t += 3) {
            ASSERT_NO_FATAL_FAILURE(expect_decodes_as_encoded(m, t, &tree::decode_walk_plain));
        }
        for (uint32_t t : {m.total - 1, m.total + 7, 0xFFFFFFFFu}) {
            tree dec = m;
            interval iv;
            EXPECT_EQ(dec.decode_walk_plain(t, iv), 255u) << t;
            EXPECT_EQ(iv.cum, m.total - 1 - m.count[255]) << t;
            EXPECT_EQ(iv.freq, m.count[255]) << t;
        }
    }
}

// Decoding with the recorded steps as the coder's answers makes the same
// calls and restores the source, whether each answer lies at the bottom or at
// the top of its interval.
TEST(O0cVs4, DecoderMakesTheEncodersCalls)
{
    bytes runs(5000, 0xFF);
    runs.resize(9000, 0x00);
    for (const bytes& source : {from_text("abracadabra"), skewed_bytes(12000, 3), runs}) {
        ASSERT_EQ(steps_of(source).size(), source.size());  // one step per byte
        expect_decoder_mirrors(source);
    }
}

TEST(O0cVs4, EmptyInputCodesNothing)
{
    EXPECT_TRUE(steps_of({}).empty());
    streams s({}, 0);
    o0c_vs4::decode_file<recording_coder>();
    EXPECT_TRUE(recording_coder::decoded.empty());
    EXPECT_EQ(out_pos, 0u);
}

}  // namespace
