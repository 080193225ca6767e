// Every program of the table restores every input byte for byte, reads its
// stream exactly, and survives damaged streams; so do the reference programs.
#include <gtest/gtest.h>

#include "programs.h"
#include "reference_programs.h"

namespace {

std::vector<named_input> inputs()
{
    std::vector<named_input> v;
    v.push_back({"empty", {}});
    for (size_t n = 1; n <= 8; ++n)
        v.push_back({"random" + std::to_string(n), random_bytes(n, 100 + uint32_t(n))});
    v.push_back({"zeros8", bytes(8, 0)});
    v.push_back({"ones8", bytes(8, 0xFF)});
    // Equal bytes up to just past a model's first rescale.
    for (size_t n : {4078u, 4079u, 4080u})
        v.push_back({"run" + std::to_string(n), bytes(n, 0xA7)});
    for (uint8_t edge : {0x00, 0xFF}) {
        bytes b = random_bytes(500, 30 + edge);
        b.insert(b.end(), 3000, edge);
        v.push_back({"ends_in_run_" + std::to_string(edge), b});
    }
    // Every byte value in turn, three times over.
    v.push_back({"all_values", samples::make(samples::kind::sweep, 256 * 3, 4)});
    v.push_back({"text", samples::make(samples::kind::text, 135000, 5)});
    v.push_back({"random", random_bytes(300000, 1)});
    v.push_back({"skewed", skewed_bytes(300000, 2)});
    v.push_back({"small_alphabet", random_bytes(200000, 3, 3)});
    bytes runs;
    for (int r = 0; r < 6; ++r)
        runs.insert(runs.end(), 70000, static_cast<uint8_t>(r % 2 ? 0xFF : 0x00));
    v.push_back({"long_runs", runs});
    // Lengths at and around the first rescale points of the models (their
    // totals grow by a fixed amount per byte, so the points do not depend on
    // the data), as one repeated value and as a few values.
    for (size_t n : {4096, 4097, 4098, 8161, 8162, 8163, 12241, 12242, 65281, 65282}) {
        v.push_back({"run" + std::to_string(n), bytes(n, 0x41)});
        v.push_back({"few" + std::to_string(n), random_bytes(n, uint32_t(n), 5)});
    }
    return v;
}

class RoundTrip : public testing::TestWithParam<program> {};

TEST_P(RoundTrip, RestoresEveryInputAndReadsExactlyTheStream)
{
    for (const named_input& in : inputs()) {
        SCOPED_TRACE(in.name);
        bytes file = GetParam().compress(in.data);
        ASSERT_GE(file.size(), 4u);
        EXPECT_EQ(header_length(file), in.data.size());
        uint64_t consumed = 0;
        EXPECT_EQ(GetParam().decompress(file, &consumed), in.data);
        EXPECT_EQ(consumed, file.size());
        // Bytes behind the stream are left unread.
        bytes padded = file;
        padded.insert(padded.end(), 16, 0x5A);
        EXPECT_EQ(GetParam().decompress(padded, &consumed), in.data);
        EXPECT_EQ(consumed, file.size());
    }
}

// Damaged streams give wrong bytes but exactly the header's number of them.
TEST_P(RoundTrip, DamagedStreamsDecodeToTheHeadersLength)
{
    bytes good = GetParam().compress(skewed_bytes(20000, 9));
    std::mt19937 rng(5);
    std::vector<bytes> damaged;
    damaged.push_back(bytes(good.begin(), good.begin() + 4));             // stream cut off
    damaged.push_back(bytes(good.begin(), good.begin() + good.size() / 2));  // truncated
    for (int i = 0; i < 20; ++i) {
        bytes flipped = good;
        flipped[4 + rng() % (flipped.size() - 4)] ^= static_cast<uint8_t>(1u << (rng() % 8));
        damaged.push_back(flipped);
    }
    for (uint32_t n : {0u, 1u, 1000u, 100000u}) {
        for (bytes stream : {random_bytes(60, n), bytes(60, 0xFF)}) {
            auto h = compressed_file::header(n);
            stream.insert(stream.begin(), h.begin(), h.end());
            damaged.push_back(stream);
        }
    }
    for (const bytes& file : damaged)
        EXPECT_EQ(GetParam().decompress(file, nullptr).size(), header_length(file));
}

// A file written by another program is a damaged stream to this one.
TEST_P(RoundTrip, FilesOfOtherProgramsDecodeToTheHeadersLength)
{
    if (all_programs.size() < 2)
        GTEST_SKIP() << "the table holds one program";
    for (const program& writer : all_programs) {
        if (std::string(writer.name) == GetParam().name)
            continue;
        SCOPED_TRACE(writer.name);
        for (size_t length : {0, 5, 5000, 70000}) {
            bytes file = writer.compress(skewed_bytes(length, 11));
            EXPECT_EQ(GetParam().decompress(file, nullptr).size(), length);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, RoundTrip, testing::ValuesIn(all_programs),
                         [](const auto& info) { return test_name(info.param.name); });

// The reference programs on the same inputs. The library checks its own
// stream, so a damaged file is either refused or decoded to exactly the
// header's length; one whose header disagrees with the length in the
// library's stream is always refused.
class ReferenceRoundTrip : public testing::TestWithParam<reference_program> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReferenceRoundTrip);

TEST_P(ReferenceRoundTrip, RestoresEveryInput)
{
    for (const named_input& in : inputs()) {
        SCOPED_TRACE(in.name);
        bytes file = GetParam().compress(in.data);
        ASSERT_GE(file.size(), 4u);
        EXPECT_EQ(file[0] | file[1] << 8 | file[2] << 16 | uint32_t(file[3]) << 24,
                  in.data.size());
        EXPECT_EQ(GetParam().decompress(file), in.data);
    }
}

bytes with_header(bytes file, uint32_t length)
{
    for (int k = 0; k < 4; ++k)
        file[k] = static_cast<uint8_t>(length >> (8 * k));
    return file;
}

TEST_P(ReferenceRoundTrip, RefusesAHeaderOtherThanTheStreamsLength)
{
    for (size_t n : {0, 1, 3, 5000}) {
        SCOPED_TRACE(n);
        bytes file = GetParam().compress(skewed_bytes(n, 12));
        std::vector<uint32_t> lengths = {uint32_t(n) + 1, uint32_t(n) + 1000};
        if (n > 0)
            lengths.push_back(uint32_t(n) - 1);
        for (uint32_t length : lengths)
            EXPECT_EQ(GetParam().decompress(with_header(file, length)), std::nullopt) << length;
        // A header with no stream behind it.
        if (n > 0) {
            EXPECT_EQ(GetParam().decompress(bytes(file.begin(), file.begin() + 4)), std::nullopt);
        }
    }
}

TEST_P(ReferenceRoundTrip, DamagedStreamsAreRefusedOrDecodeToTheHeadersLength)
{
    bytes good = GetParam().compress(skewed_bytes(20000, 9));
    std::mt19937 rng(5);
    std::vector<bytes> damaged;
    for (size_t cut : {size_t(5), size_t(6), good.size() / 2, good.size() - 1})
        damaged.push_back(bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
    for (int i = 0; i < 40; ++i) {
        bytes flipped = good;
        flipped[4 + rng() % (flipped.size() - 4)] ^= static_cast<uint8_t>(1u << (rng() % 8));
        damaged.push_back(flipped);
    }
    for (uint32_t n : {0u, 1u, 1000u, 100000u}) {
        damaged.push_back(with_header(random_bytes(64, n), n));
        damaged.push_back(with_header(bytes(64, 0xFF), n));
    }
    for (const program& writer : all_programs)
        damaged.push_back(writer.compress(skewed_bytes(5000, 11)));
    for (const bytes& file : damaged) {
        uint32_t length = file[0] | file[1] << 8 | file[2] << 16 | uint32_t(file[3]) << 24;
        if (std::optional<bytes> restored = GetParam().decompress(file)) {
            EXPECT_EQ(restored->size(), length);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Reference, ReferenceRoundTrip, testing::ValuesIn(reference_programs),
                         [](const auto& info) { return test_name(info.param.name); });

}  // namespace
