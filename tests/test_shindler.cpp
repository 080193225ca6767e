#include <gtest/gtest.h>

#include "CODER/shindler.h"
#include "MODEL/o0c_vs4.h"
#include "deferred_runs.h"
#include "support.h"

namespace {

struct queue {
    uint32_t held, pending, carry;
};

// Returns what the operation `op` makes the encoder write from the state
// given, and leaves the queue it ends with in `after`.
template <class Op>
bytes emitted(uint32_t low, uint32_t held, uint32_t pending, uint32_t carry, Op op,
              queue* after = nullptr)
{
    streams s({}, 64);
    shindler c;
    c.coder_init_enc();
    c.low = low;
    c.held_byte = held;
    c.pending_ff = pending;
    c.carry = carry;
    op(c);
    c.out.detach();
    if (after)
        *after = {c.held_byte, c.pending_ff, c.carry};
    return s.output();
}

TEST(Shindler, WholeFilesAreExact)
{
    using namespace o0c_vs4;
    auto file = [](const char* text) {
        return to_hex(compress<encode_file<shindler>>(from_text(text)));
    };
    EXPECT_EQ(file(""), "00 00 00 00 00 00 00 00 01");
    EXPECT_EQ(file("a"), "01 00 00 00 00 60 9F 60 9F 01");
    EXPECT_EQ(file("abc"), "03 00 00 00 00 61 0A 49 35 91 7C 01");
}

struct shift_case {
    const char* name;
    uint32_t low, held, pending, carry;
    const char* out;     // bytes written by one shift_byte_out
    uint32_t held_after, pending_after;
};

void PrintTo(const shift_case& k, std::ostream* os) { *os << k.name; }

class ShindlerShift : public testing::TestWithParam<shift_case> {};

TEST_P(ShindlerShift, SettlesOrDefersTheHeldByte)
{
    const shift_case& k = GetParam();
    queue after;
    bytes out = emitted(k.low, k.held, k.pending, k.carry,
                        [](shindler& c) { c.shift_byte_out(); }, &after);
    EXPECT_EQ(to_hex(out), k.out);
    EXPECT_EQ(after.held, k.held_after);
    EXPECT_EQ(after.pending, k.pending_after);
    EXPECT_EQ(after.carry, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShindlerShift,
    testing::Values(
        shift_case{"CarryTurnsThePendingRunToZeros", 0x56000000, 0x34, 3, 1, "35 00 00 00", 0x56, 0},
        // After a carry the new held byte may be 0xFF: no second carry reaches it.
        shift_case{"CarryHoldsEvenFf", 0xFF123456, 0x34, 3, 1, "35 00 00 00", 0xFF, 0},
        shift_case{"NoCarryReleasesTheFfRun", 0x56000000, 0x34, 3, 0, "34 FF FF FF", 0x56, 0},
        shift_case{"FfTopByteJoinsTheRun", 0xFF000000, 0x34, 3, 0, "", 0x34, 4},
        shift_case{"JustBelowFfSettles", 0xFEFFFFFF, 0x34, 0, 0, "34", 0xFE, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Shindler, FlushFromAllOnesCarriesIntoTheHeldRun)
{
    bytes out = emitted(0xFFFFFFFF, 0x12, 2, 0, [](shindler& c) { c.coder_flush(); });
    EXPECT_EQ(to_hex(out), "13 00 00 00 00 00 00");
}

TEST(Shindler, FlushWritesAnFfMetOnTheWay)
{
    // low + 1 = 0x12FF3400: its 0xFF byte is deferred and then released.
    bytes out = emitted(0x12FF33FF, 0x07, 1, 0, [](shindler& c) { c.coder_flush(); });
    EXPECT_EQ(to_hex(out), "07 FF 12 FF 34 00");
}

// Random steps with large and tiny intervals; in every other round half the
// steps take the top of the total, which pushes low toward 0xFF bytes and
// makes it wrap.
TEST(Shindler, RandomStepsRoundTripAndReadExactlyTheStream)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 4; ++round) {
        std::vector<step> steps;
        for (int i = 0; i < 100000; ++i) {
            uint32_t total = (i % 4 == 0) ? 65536 : 1 + rng() % 65536;
            uint32_t freq = (i % 3 == 0) ? 1 : 1 + rng() % total;
            uint32_t cum = (round % 2 && i % 2) ? total - freq : rng() % (total - freq + 1);
            steps.push_back({cum, freq, total});
        }
        bytes stream;
        uint32_t carries = 0;  // steps whose addition to low wraps
        {
            streams s({}, 16);
            shindler c;
            c.coder_init_enc();
            for (const step& st : steps) {
                uint32_t add = c.range / st.total * st.cum;
                carries += c.low + add < c.low;
                c.coder_encode(st.cum, st.freq, st.total);
            }
            c.coder_flush();
            stream = s.output();
        }
        ASSERT_EQ(stream[0], 0x00);
        EXPECT_GT(carries, 0u);
        EXPECT_EQ(decode_steps<shindler>(stream, steps), stream.size());
    }
}

TEST(Shindler, EmptyStreamPrimesOnFiveBytes)
{
    EXPECT_EQ(decode_steps<shindler>(from_hex("00 00 00 00 01"), {}), 5u);
}

// Carries into runs of pending 0xFF bytes, end to end. The step sequences
// were found by steering the encoder: each step keeps a chosen code point
// inside the interval, so that at each byte shift the top byte of low is the
// one chosen for it (0x12, 0xFF, 0x34, ...), either wholly or straddling the
// boundary to the next byte value, which leaves room for a carry later.
// Each row gives the steps, what the encoder does at each shift and at the
// flush (see settled()), and the stream it writes.
encoded encode_steps(const std::vector<step>& steps)
{
    return encode_steered<uint32_t, shindler>(
        steps, 0xFFu, [](const shindler& c) { return c.held_byte; },
        [](const shindler& c) { return c.pending_ff; },
        [](const bytes& b) { return std::vector<uint32_t>(b.begin(), b.end()); });
}

class ShindlerDeferred : public testing::TestWithParam<steered> {};

TEST_P(ShindlerDeferred, TakesThePathAndRoundTrips)
{
    const steered& k = GetParam();
    encoded e = encode_steps(k.steps);
    EXPECT_EQ(e.path, k.path);
    EXPECT_EQ(to_hex(e.stream), k.stream);
    EXPECT_EQ(decode_steps<shindler>(e.stream, k.steps), e.stream.size());
}

INSTANTIATE_TEST_SUITE_P(
    Steered, ShindlerDeferred,
    testing::Values(
        steered{"OneDeferredThenSettled",
                {{4821, 168, 65536}, {16453, 263, 65536}, {9918, 125, 65536}},
                "wds|w", "00 12 FF 34 51 16 54 01"},
        steered{"OneDeferredThenACarry",
                {{4821, 169, 65536}, {16507, 347, 65536}, {52128, 94, 65536}},
                "wdc|w", "00 13 00 34 51 2A A0 01"},
        steered{"TwoDeferredThenACarry",
                {{4821, 169, 65536}, {16507, 318, 65536}, {40433, 203, 65536}, {58093, 198, 65536}},
                "wddc|w", "00 13 00 00 34 6E 73 3E 01"},
        steered{"FlushSettlesTheDeferredByte",
                {{4821, 168, 65536}, {16510, 284, 65536}},
                "wd|s", "00 12 FF 3F 9A 82 01"},
        steered{"FlushCarriesIntoTheDeferredByte",
                {{4821, 169, 65536}, {16564, 367, 65536}, {25091, 271, 65536}},
                "wd|c", "00 13 00 00 7F 8C D0"},
        steered{"DefersAgainAfterACarry",
                {{4821, 169, 65536}, {16507, 347, 65536}, {52217, 139, 65536}, {50087, 380, 65536},
                 {43414, 286, 65536}},
                "wdcdc|w", "00 13 00 35 00 56 18 1A 94 01"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
