#include <gtest/gtest.h>

#include "CODER/subbotin.h"
#include "MODEL/o0c_v2.h"
#include "model_calls.h"
#include "reference_models.h"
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
    // One value only: from its 12289th byte on, the count of the byte that
    // takes the total past 65536 passes 2^16 - 1 just before the rescale.
    expect_decoder_mirrors(bytes(13000, 0x41));
    // A novel byte that takes the total past 65536, then that byte again.
    bytes novel_at_rescale(4095, 0x30);
    for (uint8_t b : {0x31, 0x31, 0x30, 0x32})
        novel_at_rescale.push_back(b);
    expect_decoder_mirrors(novel_at_rescale);
}

// The encoder, which sums each byte's cum a byte ahead, makes the plain
// form's steps: around the ends of the input (a first byte that is also the
// last, a novel or known last byte), around rescales (one just before the
// last byte, values dropped and coded through the escape again), with the
// next byte in either half and below or above the byte before it, novel
// bytes after novel bytes, and on longer inputs of every kind.
TEST(O0cV2, EncoderMakesThePlainFormsSteps)
{
    std::vector<bytes> sources = {
        {},
        from_hex("00"),
        from_hex("FF 00"),
        from_hex("00 FF FF"),
        from_hex("80 7F 80 7F 81 7E"),
        from_hex("7F 80 FF 00 80 7F"),
        from_hex("10 20 10 30"),
        bytes(4096, 0x41),
        bytes(4097, 0x41),
        bytes(4098, 0xC1),
        random_bytes(100000, 5),
        random_bytes(50000, 6, 2),
        random_bytes(50000, 7, 16),
        skewed_bytes(100000, 8),
        from_text(std::string(3000, ' ') + "the quick brown fox jumps over the lazy dog"),
    };
    // A novel byte as the last, after a run that has just rescaled.
    bytes run_then_novel(4096, 0x30);
    run_then_novel.push_back(0x31);
    sources.push_back(run_then_novel);
    // Values seen once between long runs, dropped at later rescales and
    // novel again, with the runs' value in the other half.
    bytes sparse;
    for (int r = 0; r < 60; ++r) {
        sparse.insert(sparse.end(), 650, static_cast<uint8_t>(r % 2 ? 0xE0 : 0x05));
        sparse.push_back(static_cast<uint8_t>(40 + 3 * r));
        sparse.push_back(static_cast<uint8_t>(200 - r));
    }
    sources.push_back(sparse);
    for (const bytes& source : sources) {
        SCOPED_TRACE(testing::Message() << source.size() << " bytes");
        const std::vector<step> want = reference_steps<reference::o0c_v2>(source);
        EXPECT_EQ(steps_of(source), want);
    }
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
