#include <gtest/gtest.h>

#include <algorithm>

#include "CODER/shindler.h"
#include "MODEL/o0c_vs4.h"
#include "deferred_runs.h"
#include "reference_models.h"
#include "support.h"

namespace {

// The state a step or the flush starts from: the bytes already written,
// which a carry may still reach, then the held byte and low in the window.
struct state {
    bytes written;
    uint32_t held, low;
};

// Writes the bytes of `from` and sets its window, runs `op` and returns all
// the bytes written. The stream starts after `before`, bytes that are not
// the coder's.
template <class Op>
bytes emitted(const state& from, Op op, const bytes& before = {})
{
    streams s({}, 64);
    for (uint8_t b : before)
        out_buf[out_pos++] = b;
    shindler c;
    c.coder_init_enc();
    for (uint8_t b : from.written) {
        c.out.ensure(8);
        c.out.put_be64_keep(uint64_t(b) << 56, 1);
    }
    c.window = uint64_t(from.held) << 56 | uint64_t(from.low) << 24;
    op(c);
    c.out.detach();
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

struct carry_case {
    const char* name;
    state from;
    uint32_t add;     // added to low before the flush
    const char* out;  // all the bytes written
};

void PrintTo(const carry_case& k, std::ostream* os) { *os << k.name; }

class ShindlerCarry : public testing::TestWithParam<carry_case> {};

TEST_P(ShindlerCarry, ReachesTheHeldByteOrTheWrittenBytes)
{
    const carry_case& k = GetParam();
    bytes out = emitted(k.from, [&](shindler& c) {
        c.add_to_low(k.add);
        c.coder_flush();
    });
    EXPECT_EQ(to_hex(out), k.out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShindlerCarry,
    testing::Values(
        carry_case{"NoCarry", {{0x34}, 0x56, 0x12345600}, 0x78, "34 56 12 34 56 79"},
        carry_case{"CarryStaysInTheHeldByte", {{0x34}, 0x56, 0xFFFFFF00}, 0x100, "34 57 00 00 00 01"},
        // The held byte 0xFF: the carry goes on into the written bytes.
        carry_case{"CarryTurnsTheWrittenFfRunToZeros", {{0x34, 0xFF, 0xFF}, 0xFF, 0xFFFFFF00}, 0x100,
                   "35 00 00 00 00 00 00 01"},
        carry_case{"CarryRaisesTheLastWrittenByte", {{0x34, 0xFE}, 0xFF, 0xFFFFFFF0}, 0x10,
                   "34 FF 00 00 00 00 01"},
        carry_case{"CarryOfOneThroughTheHeldFf", {{0x34, 0xFF}, 0xFF, 0xFFFFFFFF}, 1,
                   "35 00 00 00 00 00 01"},
        carry_case{"CarryOfTheLargestAddition", {{0x34, 0xFF}, 0xFF, 0xFFFFFFFF}, 0xFFFFFFFF,
                   "35 00 00 FF FF FF FF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Shindler, FlushFromAllOnesCarriesIntoTheWrittenRun)
{
    bytes out = emitted({{0x12, 0xFF}, 0xFF, 0xFFFFFFFF}, [](shindler& c) { c.coder_flush(); });
    EXPECT_EQ(to_hex(out), "13 00 00 00 00 00 00");
}

TEST(Shindler, FlushWritesAnFfMetOnTheWay)
{
    // low + 1 = 0x12FF3400: its 0xFF byte goes out as it is.
    bytes out = emitted({{0x07}, 0xFF, 0x12FF33FF}, [](shindler& c) { c.coder_flush(); });
    EXPECT_EQ(to_hex(out), "07 FF 12 FF 34 00");
}

TEST(Shindler, CarryLeavesTheBytesBeforeTheStream)
{
    bytes out = emitted({{0x00, 0xFF}, 0xFF, 0xFFFFFFFF}, [](shindler& c) { c.coder_flush(); },
                        {0xFF, 0xFF});
    EXPECT_EQ(to_hex(out), "FF FF 01 00 00 00 00 00 00");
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
                uint32_t low = static_cast<uint32_t>(c.window >> 24);
                uint32_t add = c.range / st.total * st.cum;
                carries += low + add < low;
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

// The decoder's target is range / total, and code - low divided by it, for
// every total and ranges from the least the decoder meets, 2^24, to the
// most, with targets at the edges of the interval and beyond it.
TEST(Shindler, TargetIsTheQuotientOfTheQuotientForEveryTotal)
{
    std::mt19937 rng(14);
    shindler c;
    for (uint32_t d = 1; d <= 65536; ++d) {
        const uint32_t least = (1u << 24) / d + 1;  // the least multiplier that gives 2^24 or more
        const uint32_t multiple = d * (least + rng() % (0xFFFFFFFF / d - least + 1));
        for (uint32_t range : {1u << 24, (1u << 24) + 1, 0xFFFFFFFFu, 0xFFFFFFFEu,
                               static_cast<uint32_t>((1u << 24) + rng() % 0xFEFFFFFF), multiple}) {
            const uint32_t q = range / d;
            for (uint32_t x : {0u, range - 1, q - 1, q * (d - 1), 0xFFFFFFFFu, static_cast<uint32_t>(rng())}) {
                c.range = range;
                c.low = static_cast<uint32_t>(rng());
                c.code = c.low + x;
                ASSERT_EQ(c.coder_target(d), x / q) << x << ", " << range << " / " << d;
                ASSERT_EQ(c.quotient, q) << range << " / " << d;
            }
        }
    }
}

// The plain form of the coder (tests/reference_models.h) behind the coder
// interface, writing to the memory streams: it holds back the last byte
// shifted out and counts the 0xFF bytes behind it, as in the description of
// the technique, so that the paths of a step sequence can be read from it.
struct plain_shindler {
    reference::shindler plain;
    ramd_writer out;
    size_t written = 0;

    void coder_init_enc()
    {
        plain.init_enc();
        out.attach();
    }
    void coder_encode(uint32_t cum, uint32_t freq, uint32_t total)
    {
        plain.encode(cum, freq, total);
        put_new_bytes();
    }
    void coder_flush()
    {
        plain.flush();
        put_new_bytes();
        out.detach();
    }
    void put_new_bytes()
    {
        for (; written < plain.s.data.size(); ++written)
            out.put_byte(plain.s.data[written]);
    }
};

// Carries into runs of 0xFF bytes, end to end. The step sequences were found
// by steering the encoder: each step keeps a chosen code point inside the
// interval, so that at each byte shift the top byte of low is the one chosen
// for it (0x12, 0xFF, 0x34, ...), either wholly or straddling the boundary to
// the next byte value, which leaves room for a carry later. Each row gives
// the steps, what the plain form does at each shift and at the flush (see
// settled()): where it defers a byte and carries into the deferred ones, the
// coder carries into its held byte and its written bytes; and the stream
// both write.
encoded plain_steps(const std::vector<step>& steps)
{
    return encode_steered<uint32_t, plain_shindler>(
        steps, 0xFFu, [](const plain_shindler& c) { return c.plain.held_byte; },
        [](const plain_shindler& c) { return c.plain.pending_ff; },
        [](const bytes& b) { return std::vector<uint32_t>(b.begin(), b.end()); });
}

class ShindlerDeferred : public testing::TestWithParam<steered> {};

TEST_P(ShindlerDeferred, TakesThePathAndRoundTrips)
{
    const steered& k = GetParam();
    encoded plain = plain_steps(k.steps);
    EXPECT_EQ(plain.path, k.path);
    EXPECT_EQ(to_hex(plain.stream), k.stream);
    bytes stream = encode_steps<shindler>(k.steps);
    EXPECT_EQ(to_hex(stream), k.stream);
    EXPECT_EQ(decode_steps<shindler>(stream, k.steps), stream.size());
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

// Steps that make a run of at least `length` 0xFF bytes and then carry into
// it. Every step keeps a point B inside the interval, near its bottom: at
// first 2^31 above low, then (after the first shift) at the multiple of 2^32
// above low, so that every byte shifted out after the first (0x7F) is 0xFF.
// The last of them takes an interval above B, and the addition to low wraps:
// the run becomes zeros and the 0x7F before it 0x80. A few steps follow.
std::vector<step> run_then_carry(size_t length)
{
    std::vector<step> steps;
    uint64_t range = 0xFFFFFFFF;
    uint64_t d = uint64_t(1) << 31;  // B - low, at most range / 2
    for (size_t shifted = 0; shifted < length + 1;) {
        uint64_t r = range / 65536;
        uint64_t cum = (d - 1) / r;
        steps.push_back({static_cast<uint32_t>(cum), 2, 65536});
        d -= cum * r;
        range = 2 * r;
        for (; range < (1u << 24); ++shifted) {
            range <<= 8;
            d <<= 8;
        }
    }
    uint64_t r = range / 65536;
    steps.push_back({static_cast<uint32_t>((d + r - 1) / r), 1, 65536});
    for (uint32_t i = 0; i < 4; ++i)
        steps.push_back({1000 * i, 3000, 65536});
    return steps;
}

size_t longest_zero_run(const bytes& b)
{
    size_t best = 0;
    for (size_t i = 0, run = 0; i < b.size(); ++i) {
        run = b[i] == 0 ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// The carry reaches back over the whole run in the bytes already written,
// across the growths of a small output buffer; with runs of every length up
// to some hundreds, it comes at every position relative to the buffer's end.
TEST(Shindler, CarryIntoALongWrittenRunAcrossBufferGrowth)
{
    for (size_t length : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 50u, 5000u})
        for (size_t extra = 0; extra < (length < 50 ? 1u : 40u); ++extra) {
            std::vector<step> steps = run_then_carry(length + extra);
            reference::shindler plain;
            plain.init_enc();
            for (const step& st : steps)
                plain.encode(st.cum, st.freq, st.total);
            plain.flush();
            ASSERT_GE(longest_zero_run(plain.s.data), length + extra);
            bytes stream = encode_steps<shindler>(steps);
            ASSERT_EQ(stream, plain.s.data) << "run of " << length + extra;
            ASSERT_EQ(decode_steps<shindler>(stream, steps), stream.size());
        }
}

// Once the output goes to the overflow sink (growing failed), a carry must
// not reach back before it: the bytes there are thrown away.
TEST(Shindler, CarryAfterAnOverflowStaysInBounds)
{
    std::vector<step> steps = run_then_carry(200);
    streams s({}, 16);
    out_overflow = true;  // as after a failed growth
    shindler c;
    c.coder_init_enc();
    for (const step& st : steps)
        c.coder_encode(st.cum, st.freq, st.total);
    c.coder_flush();
    EXPECT_TRUE(out_overflow);
    EXPECT_EQ(out_pos, 0u);
    out_overflow = false;
}

}  // namespace
