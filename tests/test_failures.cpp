// Bad input and failing files, run against every program of the table and
// every reference program. A failure prints its message and the usage text,
// ends with exit status -1 (255) and leaves the user's files as they were,
// with no file of its own left behind; a damaged or foreign compressed file
// decodes to exactly the header's length and succeeds. A reference program's
// library checks its own stream: such a file is either refused (a failure)
// or decoded to the header's length, and one whose header disagrees with the
// stream's length is always refused. No run may print anything on standard
// error (where a sanitizer reports).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>

#include "program_texts.h"
#include "reference_programs.h"
#include "run_program.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

constexpr uint64_t mib = 1u << 20;
const std::string decoded = "Decoding...\rDecoded Successfully.\n";
const std::string abc = "61 62 63";
constexpr uint32_t sample_length = 20000;

bytes sample() { return skewed_bytes(sample_length, 7); }

// The programs of the table, then the reference programs.
struct failure_program {
    std::string name;
    std::string banner;
    bytes (*compress)(std::span<const uint8_t>);
    bool checks_stream;  // a reference program: refuses what its library cannot decode
};

const std::vector<failure_program>& failure_programs()
{
    static const std::vector<failure_program> v = [] {
        std::vector<failure_program> programs;
        for (size_t i = 0; i < all_programs.size(); ++i)
            programs.push_back({all_programs[i].name, banners[i], all_programs[i].compress, false});
        for (const reference_program& r : reference_programs)
            programs.push_back({r.name, reference_banner(r), r.compress, true});
        return programs;
    }();
    return v;
}

const std::string refused = "Decoding...\rThe compressed file is damaged and cannot be restored\n";

// How a case's compressed source stands to the program that decodes it. A
// program of the table decodes both kinds to the header's length.
enum class stream_kind {
    none,
    damaged,          // damaged or foreign: a reference program may refuse it
    length_mismatch,  // header and stream disagree on the length: a reference program refuses it
};

void make_sparse(const fs::path& p, uint64_t size)
{
    write_file(p, {});
    fs::resize_file(p, size);
}

struct failure_case {
    std::string name;
    std::vector<std::string> args;
    std::string message;  // printed after the banner (and before the usage text)
    bool fails;           // the run ends with the usage text and status 255, or with 0
    // Adds the case's files to the directory, which already holds x = "abc";
    // `writer` is the index of the program whose compressed files to use.
    void (*prepare)(const scratch_dir&, size_t writer) = nullptr;
    // Checks what the run left behind.
    void (*verify)(const scratch_dir&) = nullptr;
    uint64_t address_space = 0;      // as ulimit -v, in bytes
    bool needs_permissions = false;  // root may read and write anything
    bool needs_another_program = false;
    uint64_t file_size = 0;  // as ulimit -f, in bytes: a write beyond fails as on a full disk
    stream_kind stream = stream_kind::none;
};

void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

void x_intact(const scratch_dir& d) { EXPECT_EQ(to_hex(read_file(d / "x")), abc); }
void no_out(const scratch_dir& d) { EXPECT_FALSE(fs::exists(d / "out")); }
// A target that holds an earlier result, which a failed run must keep.
const std::string earlier = "01 02 03 04 05";
void out_earlier(const scratch_dir& d) { write_file(d / "out", from_hex(earlier)); }
void out_kept(const scratch_dir& d) { EXPECT_EQ(to_hex(read_file(d / "out")), earlier); }

// A source whose compressed and restored files pass the file size limit.
constexpr uint64_t limit = 64 * 1024;
bytes beyond_limit() { return random_bytes(4 * limit, 8); }
void out_has_header_length(const scratch_dir& d)
{
    EXPECT_EQ(fs::file_size(d / "out"), header_length(read_file(d / "in.ari")));
}

void write_short(const scratch_dir& d, size_t length)
{
    write_file(d / "in.ari", bytes(length, 0x01));
}

const failure_case cases[] = {
    {"SourceUnreadable", {"x", "out"}, "Cannot open source file\n", true,
     [](const scratch_dir& d, size_t) { fs::permissions(d / "x", fs::perms::none); },
     no_out, 0, true},
    {"TargetNotWritable", {"x", "out"}, "Cannot create target file\n", true,
     [](const scratch_dir& d, size_t) {
         write_file(d / "out", from_hex("01 02"));
         fs::permissions(d / "out", fs::perms::owner_read);
     },
     [](const scratch_dir& d) { EXPECT_EQ(to_hex(read_file(d / "out")), "01 02"); }, 0, true},
    {"TargetIsADirectory", {"x", "out"}, "Cannot create target file\n", true,
     [](const scratch_dir& d, size_t) { fs::create_directory(d / "out"); },
     [](const scratch_dir& d) { EXPECT_TRUE(fs::is_directory(d / "out")); }},
    // The target could only be written in place, where a failure would spoil
    // it: refused like one that cannot be created.
    {"DirectoryAllowsNoNewFile", {"x", "ro/out"}, "Cannot create target file\n", true,
     [](const scratch_dir& d, size_t) {
         fs::create_directory(d / "ro");
         write_file(d / "ro/out", from_hex(earlier));
         fs::permissions(d / "ro", fs::perms::owner_read | fs::perms::owner_exec);
     },
     [](const scratch_dir& d) {
         fs::permissions(d / "ro", fs::perms::owner_all);
         EXPECT_EQ(to_hex(read_file(d / "ro/out")), earlier);
         EXPECT_EQ(fs::hard_link_count(d / "ro/out"), 1u);
         EXPECT_EQ(std::distance(fs::directory_iterator(d / "ro"), fs::directory_iterator()), 1);
     },
     0, true},
    {"SameFileThroughASymlink", {"x", "out"}, "Source and target are the same file\n", true,
     [](const scratch_dir& d, size_t) { fs::create_symlink("x", d / "out"); }, x_intact},
    {"DecodeEmptySource", {"d", "in.ari", "out"},
     "Source file is too short to be a compressed file\n", true,
     [](const scratch_dir& d, size_t) { write_short(d, 0); }, no_out},
    {"DecodeOneByteSource", {"d", "in.ari", "out"},
     "Source file is too short to be a compressed file\n", true,
     [](const scratch_dir& d, size_t) { write_short(d, 1); }, no_out},
    {"DecodeTwoByteSource", {"d", "in.ari", "out"},
     "Source file is too short to be a compressed file\n", true,
     [](const scratch_dir& d, size_t) { write_short(d, 2); }, no_out},
    // A damaged header asks for 2^32 - 1 bytes: the allocation fails before
    // any coding, and nothing is written.
    {"HeaderBeyondMemory", {"d", "in.ari", "out"},
     "Decoding...\rNot enough memory for the restored file\n", true,
     [](const scratch_dir& d, size_t) {
         write_file(d / "in.ari", from_hex("FF FF FF FF 00 00 00 00 00 00 00 00"));
     },
     no_out, 1024 * mib},
    {"SourceBeyondMemory", {"big", "out"}, "Not enough memory for the source file\n", true,
     [](const scratch_dir& d, size_t) { make_sparse(d / "big", 600 * mib); }, no_out,
     512 * mib},
    {"CompressedFileBeyondMemory", {"big", "out"}, "Not enough memory for the compressed file\n",
     true, [](const scratch_dir& d, size_t) { make_sparse(d / "big", 300 * mib); }, no_out,
     512 * mib},
    {"CompressedFileBeyondMemoryKeepsTheTarget", {"big", "out"},
     "Not enough memory for the compressed file\n", true,
     [](const scratch_dir& d, size_t) {
         make_sparse(d / "big", 300 * mib);
         out_earlier(d);
     },
     out_kept, 512 * mib},
    // Writes that fail as on a full disk, after the coding.
    {"DiskFullKeepsTheTarget", {"src", "out"},
     "Encoding...\rEncoded Successfully.\nCannot write target file\n", true,
     [](const scratch_dir& d, size_t) {
         write_file(d / "src", beyond_limit());
         out_earlier(d);
     },
     out_kept, 0, false, false, limit},
    {"DiskFullLeavesNoTarget", {"src", "out"},
     "Encoding...\rEncoded Successfully.\nCannot write target file\n", true,
     [](const scratch_dir& d, size_t) { write_file(d / "src", beyond_limit()); }, no_out, 0,
     false, false, limit},
    {"DiskFullKeepsTheRestoredTarget", {"d", "in.ari", "out"},
     decoded + "Cannot write target file\n", true,
     [](const scratch_dir& d, size_t writer) {
         write_file(d / "in.ari", failure_programs()[writer].compress(beyond_limit()));
         out_earlier(d);
     },
     out_kept, 0, false, false, limit},
    // Damaged streams: wrong bytes, but exactly the header's number of them.
    {"StreamCutAtTheHeader", {"d", "in.ari", "out"}, decoded, false,
     [](const scratch_dir& d, size_t) { write_file(d / "in.ari", from_hex("20 4E 00 00")); },
     out_has_header_length, 0, false, false, 0, stream_kind::length_mismatch},
    {"TruncatedStream", {"d", "in.ari", "out"}, decoded, false,
     [](const scratch_dir& d, size_t writer) {
         bytes file = failure_programs()[writer].compress(sample());
         file.resize(file.size() / 2);
         write_file(d / "in.ari", file);
     },
     out_has_header_length, 0, false, false, 0, stream_kind::damaged},
    {"FileOfAnotherProgram", {"d", "in.ari", "out"}, decoded, false,
     [](const scratch_dir& d, size_t writer) {
         write_file(d / "in.ari", failure_programs()[writer].compress(sample()));
     },
     out_has_header_length, 0, false, true, 0, stream_kind::damaged},
    // The program's own stream behind a header one more and one less.
    {"HeaderOneMore", {"d", "in.ari", "out"}, decoded, false,
     [](const scratch_dir& d, size_t writer) {
         bytes file = failure_programs()[writer].compress(sample());
         file[0] = static_cast<uint8_t>(sample_length + 1), file[1] = (sample_length + 1) >> 8;
         write_file(d / "in.ari", file);
     },
     out_has_header_length, 0, false, false, 0, stream_kind::length_mismatch},
    {"HeaderOneLess", {"d", "in.ari", "out"}, decoded, false,
     [](const scratch_dir& d, size_t writer) {
         bytes file = failure_programs()[writer].compress(sample());
         file[0] = static_cast<uint8_t>(sample_length - 1), file[1] = (sample_length - 1) >> 8;
         write_file(d / "in.ari", file);
     },
     out_has_header_length, 0, false, false, 0, stream_kind::length_mismatch},
};

class Failures : public testing::TestWithParam<std::tuple<size_t, failure_case>> {};

TEST_P(Failures, ReportedAndHarmless)
{
    const auto& [index, c] = GetParam();
    if (c.needs_permissions && geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    if (c.address_space && address_sanitizer)
        GTEST_SKIP() << "AddressSanitizer cannot run under a virtual memory limit";
#ifdef KELVORO_EMULATOR
    if (c.address_space)
        GTEST_SKIP() << "the emulator itself needs more address space than the limit";
#endif
    const std::vector<failure_program>& programs = failure_programs();
    if (c.needs_another_program && programs.size() < 2)
        GTEST_SKIP() << "the build has one program";

    const failure_program& program = programs[index];
    const std::string& name = program.name;
    scratch_dir d;
    write_file(d / "x", from_hex(abc));
    size_t writer = c.needs_another_program ? (index + 1) % programs.size() : index;
    if (c.prepare)
        c.prepare(d, writer);

    // A failed run adds no file; a completed one adds only its target.
    const std::vector<std::string> unchanged = d.entries();
    std::vector<std::string> with_target = unchanged;
    if (!fs::exists(d / "out"))
        with_target.push_back("out");
    std::sort(with_target.begin(), with_target.end());

    run_result r = run_program(program_path(name), name, c.args, d.path(), c.address_space,
                               c.file_size);
    EXPECT_EQ(r.err, "");
    bool refusal = program.checks_stream &&
                   (c.stream == stream_kind::length_mismatch ||
                    (c.stream == stream_kind::damaged && r.status != 0));
    if (refusal) {
        EXPECT_EQ(r.out, program.banner + refused + usage(name));
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(d.entries(), unchanged);
        return;
    }
    EXPECT_EQ(r.out, program.banner + c.message + (c.fails ? usage(name) : ""));
    EXPECT_EQ(r.status, c.fails ? 255 : 0);
    EXPECT_EQ(d.entries(), c.fails ? unchanged : with_target);
    if (c.verify)
        c.verify(d);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Failures,
    testing::Combine(testing::Range(size_t(0), failure_programs().size()),
                     testing::ValuesIn(cases)),
    [](const auto& info) {
        return test_name(failure_programs()[std::get<0>(info.param)].name.c_str()) + "_" +
               std::get<1>(info.param).name;
    });

}  // namespace
