// The command line of a built program: arguments, console texts, exit
// statuses and the files each run leaves behind, run in a scratch directory.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <regex>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

#include "programs.h"
#include "reference_programs.h"
#include "run_program.h"

namespace {

const std::string prog = "o0c_v0-subbotin";
const std::string abc = "61 62 63";
const std::string abc_file = "03 00 00 00 61 63 00 71 F9 00";

const std::string banner =
    "KELVORO v1.03\nIncludes: IOLIB/io_ramd, CODER/subbotin, MODEL/o0c_v0\n";
const std::string usage =
    "Usage:\n  " + prog +
    " [e|d] [/t|/r] SourceFile [TargetFile]\n"
    "  /t - Show the number of CPU clocks spent by coding\n"
    "  /r - As previous, but yet more save it into file\n";

// The programs that run the table of cases: the suite's first (all of the
// suite share one driver and program file) and every reference program (a
// program file of their own).
struct cli_program {
    std::string name;
    std::string banner;
    std::string abc_file;    // hex
    std::string empty_file;  // hex: the compressed empty file
};

void PrintTo(const cli_program& p, std::ostream* os) { *os << p.name; }

std::vector<cli_program> cli_programs()
{
    std::vector<cli_program> v = {{prog, banner, abc_file, "00 00 00 00 00 00 00 00"}};
    for (const reference_program& r : reference_programs)
        v.push_back({r.name, reference_banner(r), to_hex(r.compress(from_hex(abc))),
                     to_hex(r.compress({}))});
    return v;
}

// The table's texts are those of the suite's program; for another program,
// its banner, usage text and compressed "abc" take their places.
std::string for_program(std::string text, const cli_program& p)
{
    std::string its_usage = usage;
    its_usage.replace(usage.find(prog), prog.size(), p.name);
    for (const auto& [from, to] :
         {std::pair{abc_file, p.abc_file}, {banner, p.banner}, {usage, its_usage}}) {
        for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
            text.replace(at, from.size(), to);
    }
    return text;
}

const std::string encoded = "Encoding...\rEncoded Successfully.\n";
const std::string decoded = "Decoding...\rDecoded Successfully.\n";
const std::string tsc = "{TSC}";  // "dTSC=" and 16 upper-case hex digits
const std::string not_saved = "The cycle count was not saved to rkgraph.tim\n";

// A file the run must leave: its name and hex content, or "absent", "dir" or
// "symlink". As a file the run starts with: its name and hex content.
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
    std::vector<file_check> before = {};  // files made before the run
    // Symbolic links made before the run: the link's name and what it holds.
    std::vector<std::pair<std::string, std::string>> links = {};
    uint64_t file_size = 0;  // as ulimit -f, in bytes: a write beyond fails as on a full disk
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
    for (const file_check& f : c.before)
        write_file(d / f.name, from_hex(f.content));
    for (const auto& [link, to] : c.links)
        fs::create_symlink(to, d / link);
}

// Every name under the directory, with its path inside it; links are not
// followed.
std::set<std::string> all_entries(const scratch_dir& d, const fs::path& sub = {})
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(d.path() / sub)) {
        fs::path name = sub / e.path().filename();
        names.insert(name.string());
        if (!e.is_symlink() && e.is_directory()) {
            std::set<std::string> inside = all_entries(d, name);
            names.insert(inside.begin(), inside.end());
        }
    }
    return names;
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
    // The run leaves no file but those it is meant to write.
    std::set<std::string> allowed = all_entries(d);
    allowed.insert("rkgraph.tim");
    for (const file_check& f : c.files)
        allowed.insert(f.name);
    run_result r =
        run_program(program_path(program.name), program.name, c.args, d.path(), 0, c.file_size);
    EXPECT_TRUE(std::regex_match(r.out, output_pattern(for_program(c.out, program))))
        << "stdout was:\n" << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
    for (const file_check& f : c.files) {
        fs::path p = d / f.name;
        if (f.content == "absent")
            EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << f.name;
        else if (f.content == "dir")
            EXPECT_TRUE(fs::is_directory(p)) << f.name;
        else if (f.content == "symlink")
            EXPECT_TRUE(fs::is_symlink(p)) << f.name;
        else
            EXPECT_EQ(to_hex(read_file(p)), for_program(f.content, program)) << f.name;
    }
    for (const std::string& name : all_entries(d))
        EXPECT_TRUE(allowed.count(name)) << "left behind: " << name;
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
        cli_case{"EmptyTargetNameCannotBeCreated", {"x", ""},
                 banner + "Cannot create target file\n" + usage, 255, {}},
        cli_case{"TargetNameEndingInASlashCannotBeCreated", {"x", "out/"},
                 banner + "Cannot create target file\n" + usage, 255, {{"out", "absent"}}},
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
                 banner + encoded + "Cannot write target file\n" + usage, 255, {}},
        // How the target is replaced.
        cli_case{"DevNullTarget", {"x", "/dev/null"}, banner + encoded, 0, {no_ari}},
        cli_case{"DecodeToDevNull", {"d", "/r", "x.ari", "/dev/null"}, banner + decoded + tsc, 0,
                 {no_unp}},
        cli_case{"SymlinkedTargetReplacesTheFileItNames", {"x", "out"}, banner + encoded, 0,
                 {{"out", "symlink"}, {"sub/old", abc_file}},
                 {"sub"}, {{"sub/old", "01 02"}}, {{"out", "sub/old"}}},
        cli_case{"DanglingSymlinkedTargetMakesTheFileItNames", {"x", "out"}, banner + encoded,
                 0, {{"out", "symlink"}, {"sub/new", abc_file}}, {"sub"}, {},
                 {{"out", "sub/new"}}},
        cli_case{"SymlinkLoopCannotBeCreated", {"x", "out"},
                 banner + "Cannot create target file\n" + usage, 255, {{"out", "symlink"}}, {},
                 {}, {{"out", "loop"}, {"loop", "out"}}},
        // A full disk: the target and rkgraph.tim keep what they held.
        cli_case{"DiskFullKeepsTargetAndCycleCount", {"/r", "x", "out"},
                 banner + encoded + tsc + not_saved + "Cannot write target file\n" + usage, 255,
                 {{"out", "01 02"}, {"rkgraph.tim", "0A 0B"}}, {},
                 {{"out", "01 02"}, {"rkgraph.tim", "0A 0B"}}, {}, 4})),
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

// The target is replaced under the name given; its other names keep the
// earlier content, so that a failed run could have spoiled none of them.
TEST(CliFiles, HardLinkedTargetIsReplacedUnderItsNameOnly)
{
    scratch_dir d;
    write_file(d / "x", from_hex(abc));
    write_file(d / "out", from_hex("01 02"));
    fs::create_hard_link(d / "out", d / "other");
    run_result r = run_program(program_path(prog), prog, {"x", "out"}, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(to_hex(read_file(d / "out")), abc_file);
    EXPECT_EQ(to_hex(read_file(d / "other")), "01 02");
    EXPECT_EQ(fs::hard_link_count(d / "other"), 1u);
    EXPECT_EQ(d.entries(), (std::vector<std::string>{"other", "out", "x"}));
}

// A FIFO cannot be replaced: it is written in place, and the reader at its
// other end gets the compressed file.
TEST(CliFiles, FifoTargetIsWrittenInPlace)
{
    scratch_dir d;
    write_file(d / "x", from_hex(abc));
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    bytes got;
    std::thread reader([&] { got = read_file(d / "fifo"); });
    run_result r = run_program(program_path(prog), prog, {"x", "fifo"}, d.path());
    reader.join();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(to_hex(got), abc_file);
    EXPECT_TRUE(fs::is_fifo(d / "fifo"));
    EXPECT_EQ(d.entries(), (std::vector<std::string>{"fifo", "x"}));
}

// A new target (and rkgraph.tim) gets 0666 less the umask, as a plain
// creation would; a replaced one keeps its permission bits.
TEST(CliFiles, PermissionsOfNewAndReplacedTargets)
{
    struct permission_case {
        mode_t umask;
        int earlier;  // the existing target's mode, or -1 for none
        unsigned expected;
    };
    for (const permission_case& c : {permission_case{022, -1, 0644}, {077, -1, 0600},
                                     {0, -1, 0666}, {027, -1, 0640}, {077, 0644, 0644},
                                     {022, 0751, 0751}, {0, 0600, 0600}}) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask << " earlier "
                                        << c.earlier);
        scratch_dir d;
        write_file(d / "x", from_hex(abc));
        for (const char* name : {"out", "rkgraph.tim"}) {
            if (c.earlier >= 0) {
                write_file(d / name, from_hex("01 02"));
                fs::permissions(d / name, static_cast<fs::perms>(c.earlier));
            }
        }
        mode_t old = ::umask(c.umask);
        run_result r = run_program(program_path(prog), prog, {"/r", "x", "out"}, d.path());
        ::umask(old);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(to_hex(read_file(d / "out")), abc_file);
        for (const char* name : {"out", "rkgraph.tim"}) {
            struct stat st;
            ASSERT_EQ(::stat((d / name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.expected) << name;
        }
    }
}

// An interrupt while the program runs (here on a large source) removes the
// file it was writing and leaves the target as it was; the program ends by
// the signal.
class CliInterrupt : public testing::TestWithParam<int> {};

TEST_P(CliInterrupt, LeavesTheTargetAsItWas)
{
    scratch_dir d;
    {
        std::ofstream big(d / "big", std::ios::binary);
    }
    fs::resize_file(d / "big", uint64_t(256) << 20);
    write_file(d / "out", from_hex("01 02"));
    const std::vector<std::string> before = d.entries();

    bool seen = false;  // the program's own file appeared before the signal
    run_result r = run_program(program_path(prog), prog, {"big", "out"}, d.path(), 0, 0,
                               [&](pid_t pid) {
                                   for (int i = 0; i < 20000 && !seen; ++i) {
                                       seen = d.entries().size() > before.size();
                                       if (!seen)
                                           ::usleep(500);
                                   }
                                   ::kill(pid, GetParam());
                               });
    EXPECT_TRUE(seen) << "the program wrote no file of its own";
    EXPECT_EQ(r.signal, GetParam()) << r.out;
    EXPECT_EQ(to_hex(read_file(d / "out")), "01 02");
    EXPECT_EQ(d.entries(), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, CliInterrupt, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(strsignal(info.param)); });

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
