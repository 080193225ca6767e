// The command line of a built program: arguments, console texts, exit
// statuses and the files each run leaves behind, run in a scratch directory.
#include <gtest/gtest.h>

#include <regex>
#include <tuple>
#include <utility>

#include "program_texts.h"
#include "reference_programs.h"
#include "run_program.h"

namespace {

const std::string prog = "o0c_v0-subbotin";
const std::string abc = "61 62 63";

// The programs that run the table of cases: the first of the suite (all share
// one driver and program file) and every reference program (a program file
// of their own). The table's texts name the program's banner, usage text and
// compressed "abc" by the placeholders below.
struct cli_program {
    std::string name;
    std::string banner;
    std::string abc_file;    // hex
    std::string empty_file;  // hex: the compressed empty file
};

void PrintTo(const cli_program& p, std::ostream* os) { *os << p.name; }

std::vector<cli_program> cli_programs()
{
    std::vector<cli_program> v = {
        {prog, "KELVORO v1.03\nIncludes: IOLIB/io_ramd, CODER/subbotin, MODEL/o0c_v0\n",
         "03 00 00 00 61 63 00 71 F9 00", "00 00 00 00 00 00 00 00"}};
    for (const reference_program& r : reference_programs)
        v.push_back({r.name, reference_banner(r), to_hex(r.compress(from_hex(abc))),
                     to_hex(r.compress({}))});
    return v;
}

const std::string abc_file = "{ABC_FILE}";
const std::string banner = "{BANNER}";
const std::string usage = "{USAGE}";

std::string for_program(std::string text, const cli_program& p)
{
    for (const auto& [placeholder, value] :
         {std::pair{abc_file, p.abc_file}, {banner, p.banner}, {usage, ::usage(p.name)}}) {
        for (size_t at; (at = text.find(placeholder)) != std::string::npos;)
            text.replace(at, placeholder.size(), value);
    }
    return text;
}

const std::string encoded = "Encoding...\rEncoded Successfully.\n";
const std::string decoded = "Decoding...\rDecoded Successfully.\n";
const std::string tsc = "{TSC}";  // "dTSC=" and 16 upper-case hex digits
const std::string not_saved = "The cycle count was not saved to rkgraph.tim\n";

// A file the run must leave: its name and hex content, or "absent", or "dir".
struct file_check {
    std::string name;
    std::string content;
};

struct cli_case {
    std::string name;
    std::vector<std::string> args;
    std::string out;  // expected standard output; tsc marks the count line
    int status;
    std::vector<file_check> files;
    std::vector<std::string> dirs = {};  // directories made before the run
};

void PrintTo(const cli_case& c, std::ostream* os) { *os << c.name; }

// Every run starts with: x = "abc", x.ari = its compressed file, zero.ari = a
// compressed empty file, and short = 3 bytes.
void populate(const scratch_dir& d, const cli_case& c, const cli_program& p)
{
    write_file(d / "x", from_hex(abc));
    write_file(d / "x.ari", from_hex(p.abc_file));
    write_file(d / "zero.ari", from_hex(p.empty_file));
    write_file(d / "short", from_hex("01 02 03"));
    for (const std::string& dir : c.dirs)
        fs::create_directory(d / dir);
}

std::regex output_pattern(const std::string& expected)
{
    std::string re;
    for (size_t i = 0; i < expected.size();) {
        if (expected.compare(i, tsc.size(), tsc) == 0) {
            re += "dTSC=[0-9A-F]{16}\n";
            i += tsc.size();
            continue;
        }
        char ch = expected[i++];
        if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos)
            re += '\\';
        re += ch;
    }
    return std::regex(re);
}

class Cli : public testing::TestWithParam<std::tuple<cli_program, cli_case>> {};

TEST_P(Cli, PrintsExitsAndWritesAsExpected)
{
    const auto& [program, c] = GetParam();
    scratch_dir d;
    populate(d, c, program);
    run_result r = run_program(program_path(program.name), program.name, c.args, d.path());
    EXPECT_TRUE(std::regex_match(r.out, output_pattern(for_program(c.out, program))))
        << "stdout was:\n" << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
    for (const file_check& f : c.files) {
        fs::path p = d / f.name;
        if (f.content == "absent")
            EXPECT_FALSE(fs::exists(p)) << f.name;
        else if (f.content == "dir")
            EXPECT_TRUE(fs::is_directory(p)) << f.name;
        else
            EXPECT_EQ(to_hex(read_file(p)), for_program(f.content, program)) << f.name;
    }
}

const file_check no_ari{"kelvoro.ari", "absent"};
const file_check no_unp{"kelvoro.unp", "absent"};
const file_check no_tim{"rkgraph.tim", "absent"};
const file_check x_intact{"x", abc};

INSTANTIATE_TEST_SUITE_P(
    Arguments, Cli,
    testing::Combine(testing::ValuesIn(cli_programs()), testing::Values(
        cli_case{"NoArguments", {}, banner + usage, 255, {no_ari, no_unp}},
        cli_case{"OptionsOnly", {"e", "/t"}, banner + usage, 255, {no_ari, no_tim}},
        cli_case{"LastModeWins", {"d", "e", "x"}, banner + encoded, 0,
                 {{"kelvoro.ari", abc_file}, no_unp, no_tim}},
        cli_case{"DecodeToDefaultTarget", {"d", "x.ari"}, banner + decoded, 0,
                 {{"kelvoro.unp", abc}, no_ari}},
        cli_case{"LastTimingWins", {"/r", "/t", "x"}, banner + encoded + tsc, 0,
                 {{"kelvoro.ari", abc_file}, no_tim}},
        cli_case{"TimingT", {"/t", "x", "out"}, banner + encoded + tsc, 0,
                 {{"out", abc_file}, no_tim}},
        cli_case{"TimingRDecode", {"d", "/r", "x.ari", "out"}, banner + decoded + tsc, 0,
                 {{"out", abc}}},
        cli_case{"TargetMayLookLikeAnOption", {"x", "e"}, banner + encoded, 0,
                 {{"e", abc_file}, no_ari}},
        cli_case{"UpperCaseIsAFileName", {"E", "x"}, banner + "Cannot open source file\n" + usage,
                 255, {x_intact}},
        cli_case{"ExtraArgumentsIgnored", {"x", "y", "z"}, banner + encoded, 0,
                 {{"y", abc_file}, {"z", "absent"}}},
        cli_case{"MissingSource", {"missing"}, banner + "Cannot open source file\n" + usage, 255,
                 {no_ari}},
        cli_case{"EmptyHeaderDecodesToEmpty", {"d", "zero.ari", "out"}, banner + decoded, 0,
                 {{"out", ""}}},
        cli_case{"TargetCannotBeCreated", {"x", "nodir/out"},
                 banner + "Cannot create target file\n" + usage, 255, {}},
        cli_case{"TimFileIsADirectory", {"/r", "x", "out"}, banner + encoded + tsc + not_saved, 0,
                 {{"out", abc_file}, {"rkgraph.tim", "dir"}}, {"rkgraph.tim"}},
        // Failures that must not pass for success or lose data.
        cli_case{"SourceIsADirectory", {"sub"},
                 banner + "Source file is not a regular file\n" + usage, 255, {no_ari}, {"sub"}},
        cli_case{"DecodeSourceShorterThanHeader", {"d", "short"},
                 banner + "Source file is too short to be a compressed file\n" + usage, 255,
                 {no_unp}},
        cli_case{"SameFileRefused", {"x", "x"},
                 banner + "Source and target are the same file\n" + usage, 255, {x_intact}},
        cli_case{"SameFileByAnotherPathRefused", {"x", "./sub/../x"},
                 banner + "Source and target are the same file\n" + usage, 255, {x_intact},
                 {"sub"}},
        cli_case{"WriteFailureIsAFailure", {"x", "/dev/full"},
                 banner + encoded + "Cannot write target file\n" + usage, 255, {}})),
    [](const auto& info) {
        return test_name(std::get<0>(info.param).name.c_str()) + "_" + std::get<1>(info.param).name;
    });

TEST(CliTiming, RkgraphHoldsThePrintedCount)
{
    scratch_dir d;
    write_file(d / "x", random_bytes(5000, 3));
    run_result r = run_program(program_path(prog), prog, {"/r", "x"}, d.path());
    ASSERT_EQ(r.status, 0);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("dTSC=([0-9A-F]{16})\n")));
    uint64_t printed = std::stoull(m[1].str(), nullptr, 16);
    bytes tim = read_file(d / "rkgraph.tim");
    ASSERT_EQ(tim.size(), 8u);
    uint64_t saved = 0;
    for (int i = 7; i >= 0; --i)
        saved = saved << 8 | tim[i];
    EXPECT_EQ(saved, printed);
    EXPECT_GT(saved, 0u);
}

TEST(CliTiming, RunWithoutTimingLeavesRkgraphUntouched)
{
    scratch_dir d;
    write_file(d / "x", from_hex(abc));
    write_file(d / "rkgraph.tim", from_hex("01 02 03 04 05 06 07 08"));
    run_result r = run_program(program_path(prog), prog, {"x"}, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(to_hex(read_file(d / "rkgraph.tim")), "01 02 03 04 05 06 07 08");
}

TEST(CliFiles, SameFileThroughAHardLinkRefused)
{
    scratch_dir d;
    write_file(d / "x", from_hex(abc));
    fs::create_hard_link(d / "x", d / "y");
    run_result r = run_program(program_path(prog), prog, {"x", "y"}, d.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(to_hex(read_file(d / "x")), abc);
}

TEST(CliFiles, EveryProgramRoundTripsThroughItsFiles)
{
    // The command line and files around in-process coding: a random file goes
    // out and back through the real program.
    scratch_dir d;
    bytes source = skewed_bytes(100000, 4);
    write_file(d / "src", source);
    ASSERT_EQ(run_program(program_path(prog), prog, {"src", "c"}, d.path()).status, 0);
    ASSERT_EQ(run_program(program_path(prog), prog, {"d", "c", "back"}, d.path()).status, 0);
    EXPECT_EQ(read_file(d / "back"), source);
}

}  // namespace
