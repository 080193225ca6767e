#include <gtest/gtest.h>

#include "CODER/subbotin.h"
#include "MODEL/o0c_v2.h"
#include "model_calls.h"
#include "support.h"

namespace {

constexpr auto steps_of = recorded_steps<o0c_v2::encode_file<recording_coder>>;
constexpr auto expect_decoder_mirrors =
    expect_mirrored_decoding<o0c_v2::encode_file<recording_coder>, o0c_v2::decode_file<recording_coder>>;

TEST(O0cV2, NovelBytesEscapeThenCodeTheirPlaceAmongTheUnseen)
{
    struct {
        bytes source;
        std::vector<step> steps;
    } cases[] = {
        {from_hex("00"), {{0, 1, 1}, {0, 1, 256}}},
        {from_hex("61"), {{0, 1, 1}, {97, 1, 256}}},
        {from_hex("FF"), {{0, 1, 1}, {255, 1, 256}}},
        // A known byte: the escape's 9 below it, its own count 8.
        {from_hex("61 61"), {{0, 1, 1}, {97, 1, 256}, {9, 8, 17}}},
        {from_hex("61 61 61"), {{0, 1, 1}, {97, 1, 256}, {9, 8, 17}, {9, 24, 33}}},
        // 97 unseen values lie below the second byte either way.
        {from_hex("61 62"), {{0, 1, 1}, {97, 1, 256}, {0, 9, 17}, {97, 1, 255}}},
        {from_hex("62 61"), {{0, 1, 1}, {98, 1, 256}, {0, 9, 17}, {97, 1, 255}}},
        // Known bytes lie in value order above the escape.
        {from_hex("62 61 62 61"),
         {{0, 1, 1}, {98, 1, 256}, {0, 9, 17}, {97, 1, 255}, {25, 8, 33}, {17, 8, 49}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_hex(c.source));
        EXPECT_EQ(steps_of(c.source), c.steps);
        expect_decoder_mirrors(c.source);
    }
}

TEST(O0cV2, TheLastUnseenValueCostsNothingAndThenNoEscapeIsCoded)
{
    bytes source(256);
    for (int i = 0; i < 256; ++i)
        source[i] = static_cast<uint8_t>((i * 37 + 11) % 256);
    source.push_back(source[0]);
    std::vector<step> steps = steps_of(source);
    ASSERT_EQ(steps.size(), 2 * 256 + 1u);
    // After 255 novel bytes: escape 1 + 8 x 255, total 1 + 16 x 255.
    EXPECT_EQ(steps[2 * 255], (step{0, 2041, 4081}));
    EXPECT_EQ(steps[2 * 255 + 1], (step{0, 1, 1}));
    // All seen: a known byte, the escape keeping its 2049 below byte 11.
    EXPECT_EQ(steps.back(), (step{2049 + 11 * 8, 8, 4097}));
    expect_decoder_mirrors(source);
}

TEST(O0cV2, RescalesBeforeTheByteThatFindsTotalPast65536)
{
    std::vector<step> steps = steps_of(bytes(4097, 0x05));
    ASSERT_EQ(steps.size(), 4098u);  // two steps for the first byte
    EXPECT_EQ(steps[4096], (step{9, 65512, 65521}));
    EXPECT_EQ(steps[4097], (step{5, 32764, 32769}));
    // 4096 bytes take the total to 65537 and are coded without a rescale.
    EXPECT_EQ(steps_of(bytes(4096, 0x05)).back(), (step{9, 65512, 65521}));
}

TEST(O0cV2, RescaleHalvesDropsOnesAndGivesTheEscapeItsShare)
{
    o0c_v2::table m;
    m.escape = 9;
    m.count[10] = 1;
    m.count[20] = 1;
    m.count[30] = 1;
    m.count[40] = 3;
    m.nonzero = 5;
    m.total = 9 + 3 + 3;
    m.rescale();
    EXPECT_EQ(m.escape, 7u);  // 5, plus 2 for the three drops
    EXPECT_EQ(m.freq(10) + m.freq(20) + m.freq(30), 0u);
    EXPECT_EQ(m.freq(40), 1u);
    EXPECT_EQ(m.cum_of(41), 8u);
    EXPECT_EQ(m.nonzero, 2u);
    EXPECT_EQ(m.total, 8u);
}

TEST(O0cV2, AValueDroppedByRescalesReturnsThroughTheEscape)
{
    // 0x10 once, then 0x41 until the fourth rescale. 0x10's count goes
    // 8 -> 4 -> 2 -> 1 over three rescales and still codes directly after
    // them; the fourth drops it and it is novel again.
    bytes after_three(1, 0x10);
    after_three.resize(1 + 8192, 0x41);
    after_three.push_back(0x10);
    EXPECT_EQ(steps_of(after_three).back(), (step{3, 1, 32785}));
    expect_decoder_mirrors(after_three);

    bytes after_four(1, 0x10);
    after_four.resize(1 + 10239, 0x41);
    after_four.push_back(0x10);
    std::vector<step> steps = steps_of(after_four);
    // Escape 2 after the halvings plus 1 for the drop; 0x41 is the one
    // value seen, so 255 are unseen and 16 of them lie below 0x10.
    EXPECT_EQ(steps[steps.size() - 2], (step{0, 3, 32769}));
    EXPECT_EQ(steps.back(), (step{16, 1, 255}));
    expect_decoder_mirrors(after_four);
}

TEST(O0cV2, DecoderMakesTheEncodersCalls)
{
    expect_decoder_mirrors(random_bytes(30000, 11));
    expect_decoder_mirrors(skewed_bytes(30000, 12));
    // Many values seen once between long runs: drops at every rescale.
    bytes sparse;
    for (int r = 0; r < 40; ++r) {
        sparse.insert(sparse.end(), 700, static_cast<uint8_t>(r % 3));
        sparse.push_back(static_cast<uint8_t>(100 + r));
    }
    expect_decoder_mirrors(sparse);
}

// Targets that no encoder gives (a damaged stream).
struct zero_coder : recording_coder {
    uint32_t coder_target(uint32_t) { return 0; }
};
struct out_of_range_coder : recording_coder {
    uint32_t coder_target(uint32_t total) { return total + 1000; }
};

TEST(O0cV2, EscapeWithEveryValueSeenDecodesAsZeroAndChangesNothing)
{
    // Every target 0 is an escape: the values come out in ascending order,
    // then, with none left unseen, each further escape yields byte 0 with
    // no second step.
    streams s({}, 258);
    o0c_v2::decode_file<zero_coder>();
    bytes expected(256);
    for (int i = 0; i < 256; ++i)
        expected[i] = static_cast<uint8_t>(i);
    expected.push_back(0);
    expected.push_back(0);
    EXPECT_EQ(s.output(), expected);
    const std::vector<step>& d = recording_coder::decoded;
    ASSERT_EQ(d.size(), 2 * 256 + 2u);
    EXPECT_EQ(d[2 * 255 + 1], (step{0, 1, 1}));
    EXPECT_EQ(d[2 * 256], (step{0, 2049, 4097}));
    EXPECT_EQ(d[2 * 256 + 1], (step{0, 2049, 4097}));
}

TEST(O0cV2, TargetsPastTheirTotalsDecodeAsTheLastCandidate)
{
    // First byte: the escape (all of the total), then past the 256 unseen
    // values: the last of them, 255. Then past the total: the last seen byte.
    streams s({}, 3);
    o0c_v2::decode_file<out_of_range_coder>();
    EXPECT_EQ(to_hex(s.output()), "FF FF FF");
    EXPECT_EQ(recording_coder::decoded,
              (std::vector<step>{{0, 1, 1}, {255, 1, 256}, {9, 8, 17}, {9, 24, 33}}));
}

}  // namespace
