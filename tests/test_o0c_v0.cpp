#include <gtest/gtest.h>

#include "CODER/subbotin.h"
#include "MODEL/o0c_v0.h"
#include "model_calls.h"
#include "support.h"

namespace {

constexpr auto steps_of = recorded_steps<o0c_v0::encode_file<recording_coder>>;
constexpr auto expect_decoder_mirrors =
    expect_mirrored_decoding<o0c_v0::encode_file<recording_coder>, o0c_v0::decode_file<recording_coder>>;

TEST(O0cV0, FirstBytesAreCodedFromTheFlatTable)
{
    EXPECT_EQ(steps_of(from_text("abc")),
              (std::vector<step>{{97, 1, 256}, {99, 1, 257}, {101, 1, 258}}));
    EXPECT_EQ(steps_of(from_hex("41 42")), (std::vector<step>{{65, 1, 256}, {67, 1, 257}}));
    EXPECT_EQ(steps_of(from_hex("FF FF")),
              (std::vector<step>{{255, 1, 256}, {255, 2, 257}}));  // 255 ends at total
}

TEST(O0cV0, RescalesWhenTotalPasses65536)
{
    const uint8_t v = 0x37;
    std::vector<step> steps = steps_of(bytes(65281 + 32641 + 2, v));
    // 65280 bytes: no rescale yet, the last one coded with total 65535.
    EXPECT_EQ(steps[65279], (step{v, 65280, 65535}));
    EXPECT_EQ(steps[65280], (step{v, 65281, 65536}));
    // The 65281st byte takes total to 65537: halved, rounding up.
    EXPECT_EQ(steps[65281], (step{v, 32641, 32896}));
    // Then every 32641 bytes back to the same state.
    EXPECT_EQ(steps[65281 + 32640], (step{v, 65281, 65536}));
    EXPECT_EQ(steps[65281 + 32641], (step{v, 32641, 32896}));
}

TEST(O0cV0, RescaleRoundsUpSoNoCountFallsToZero)
{
    bytes source(65281, 0x80);
    source.push_back(0x00);  // coded right after the rescale
    source.push_back(0xFF);
    std::vector<step> steps = steps_of(source);
    EXPECT_EQ(steps[65281], (step{0, 1, 32896}));
    EXPECT_EQ(steps[65282], (step{32896, 1, 32897}));  // 255 still ends at total
}

TEST(O0cV0, DecoderMakesTheEncodersCalls)
{
    expect_decoder_mirrors(from_text("abracadabra"));
    bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(255 - i);
    expect_decoder_mirrors(all);
    bytes runs(70000, 0xFF);
    runs.resize(110000, 0x00);
    expect_decoder_mirrors(runs);
}

TEST(O0cV0, AbcFileIsExact)
{
    using namespace o0c_v0;
    EXPECT_EQ(to_hex(compress<encode_file<subbotin>>(from_text("abc"))),
              "03 00 00 00 61 63 00 71 F9 00");
}

// A target at or above total (only a damaged stream gives one) decodes as
// byte 255 with byte 255's interval.
struct out_of_range_coder : recording_coder {
    uint32_t coder_target(uint32_t total) { return total + 1000; }
};

TEST(O0cV0, TargetPastTotalDecodesAs255)
{
    streams s({}, 3);
    o0c_v0::decode_file<out_of_range_coder>();
    EXPECT_EQ(to_hex(s.output()), "FF FF FF");
    EXPECT_EQ(recording_coder::decoded,
              (std::vector<step>{{255, 1, 256}, {255, 2, 257}, {255, 3, 258}}));
}

}  // namespace
