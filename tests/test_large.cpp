// Sources at the size limits, with one program of the table per model and
// per coder (the list is in tests/CMakeLists.txt): a source of 2^32 bytes is
// refused before anything is read or created, and one of 2^31 + 17 bytes
// (beyond any signed 32-bit position) goes out and back.
// The sources are sparse files of zeros with a few bytes set, so they take
// no disk space and code fast; the restored file is compared as it is read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <utility>

#include "program_texts.h"
#include "run_program.h"

namespace {

constexpr uint64_t large_length = (uint64_t(1) << 31) + 17;

// The bytes set in the large source, at the edges of the 2^31 boundary
// and of the file.
const std::pair<uint64_t, uint8_t> marks[] = {
    {0, 0x4B},
    {1, 0xFF},
    {123456789, 0x33},
    {(uint64_t(1) << 31) - 1, 0x01},
    {uint64_t(1) << 31, 0x80},
    {large_length - 1, 0x7E},
};

// A file of `size` zero bytes that takes no space, with `set` written in.
void make_sparse(const fs::path& p, uint64_t size,
                 const std::vector<std::pair<uint64_t, uint8_t>>& set = {})
{
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    for (const auto& [at, value] : set)
        ASSERT_EQ(::pwrite(fd, &value, 1, static_cast<off_t>(at)), 1);
    ::close(fd);
}

// Reads `p` in large blocks and compares it with the large source; returns
// the first offset that differs, or the length when the file equals it.
uint64_t first_difference(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::vector<char> got(1 << 24), want(got.size());
    uint64_t at = 0;
    while (at < large_length) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(got.size(), large_length - at));
        if (!f.read(got.data(), static_cast<std::streamsize>(n)))
            return at;
        std::fill(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(n), 0);
        for (const auto& [mark, value] : marks)
            if (mark >= at && mark < at + n)
                want[mark - at] = static_cast<char>(value);
        if (std::memcmp(got.data(), want.data(), n) != 0) {
            size_t k = 0;
            while (got[k] == want[k])
                ++k;
            return at + k;
        }
        at += n;
    }
    return f.peek() == std::ifstream::traits_type::eof() ? at : at + 1;
}

// The programs of the large tests, and each one's banner.
const char* const large_programs[] = {
#include "kelvoro_large_test_programs.inc"
};

std::string banner_of(const std::string& name)
{
    for (size_t i = 0; i < all_programs.size(); ++i)
        if (name == all_programs[i].name)
            return banners[i];
    ADD_FAILURE() << name << " is not a program of the table";
    return {};
}

class Large : public testing::TestWithParam<const char*> {};

TEST_P(Large, SourceOf4GiBIsRefusedAtOnce)
{
    const std::string name = GetParam();
    scratch_dir d;
    make_sparse(d / "huge", uint64_t(1) << 32);
    for (const char* mode : {"e", "d"}) {
        SCOPED_TRACE(mode);
        run_result r = run_program(program_path(name), name, {mode, "huge", "out"}, d.path());
        EXPECT_EQ(r.out, banner_of(name) +
                             "Source file is too large: the limit is 4294967295 bytes\n" +
                             usage(name));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 255);
        EXPECT_FALSE(fs::exists(d / "out"));
    }
}

TEST_P(Large, SourceBeyond2GiBRoundTrips)
{
    const std::string name = GetParam();
    scratch_dir d;
    make_sparse(d / "big", large_length, {std::begin(marks), std::end(marks)});

    run_result r = run_program(program_path(name), name, {"big", "big.ari"}, d.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, banner_of(name) + "Encoding...\rEncoded Successfully.\n");
    EXPECT_EQ(r.err, "");
    bytes file = read_file(d / "big.ari");
    ASSERT_GE(file.size(), compressed_file::header_size);
    EXPECT_EQ(header_length(file), large_length);
    fs::remove(d / "big");

    r = run_program(program_path(name), name, {"d", "big.ari", "back"}, d.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, banner_of(name) + "Decoding...\rDecoded Successfully.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(fs::file_size(d / "back"), large_length);
    EXPECT_EQ(first_difference(d / "back"), large_length);
}

INSTANTIATE_TEST_SUITE_P(Programs, Large, testing::ValuesIn(large_programs),
                         [](const auto& info) { return test_name(info.param); });

}  // namespace
