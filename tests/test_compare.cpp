// kelvoro-compare, run as a user runs it: the figures of its table against
// files whose bound is known and against the programs' own output, its CSV
// and JSON against the table, faulty programs, bad input, interruption and
// the chart. Every run gets its own TMPDIR, which must be empty afterwards.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "programs.h"
#include "run_program.h"
#include "tools/compare/corpus.h"

extern char** environ;

namespace {

using json = nlohmann::json;
using row = std::map<std::string, std::string>;

const std::string tool_path = program_path("kelvoro-compare");

// The tool starts the programs itself, as a user's shell would. In a cross
// build whose tests run under user-mode emulation, that works only where the
// kernel hands foreign executables to the emulator (binfmt_misc); without
// that, the tests that run the tool are skipped.
bool tool_can_start()
{
#ifdef KELVORO_EMULATOR
    static const bool starts = [] {
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            char* argv[] = {const_cast<char*>(tool_path.c_str()), const_cast<char*>("--runs"),
                            const_cast<char*>("0"), nullptr};
            execv(argv[0], argv);
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
    }();
    return starts;
#else
    return true;
#endif
}

#define SKIP_UNLESS_TOOL_CAN_START()                                                       \
    if (!tool_can_start())                                                                 \
    GTEST_SKIP() << "this kernel cannot start the cross-built kelvoro-compare and programs " \
                    "directly (no binfmt_misc entry for the emulator)"

std::string read_text(const fs::path& p)
{
    bytes b = read_file(p);
    return std::string(b.begin(), b.end());
}

fs::path write_empty(const fs::path& p)
{
    write_file(p, {});
    return p;
}

struct tool_result {
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;
    std::string out, err;
    bool scratch_left = false;  // something left in the run's TMPDIR
};

// The environment of this process with `changes` (NAME=value) applied.
std::vector<std::string> environment_with(const std::vector<std::string>& changes)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& c : changes)
            replaced = replaced || entry.compare(0, c.find('=') + 1, c, 0, c.find('=') + 1) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), changes.begin(), changes.end());
    return env;
}

// A started kelvoro-compare, with both outputs read as they come.
class tool_process {
public:
    tool_process(const std::vector<std::string>& args, const fs::path& dir,
                 std::vector<std::string> env_changes)
        : tmp_(dir / "tmp")
    {
        fs::create_directory(tmp_);
        env_changes.push_back("TMPDIR=" + tmp_.string());
        std::vector<std::string> env = environment_with(env_changes);
        std::vector<std::string> argv_text = {tool_path};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (std::string& a : argv_text)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (pipe(out_) != 0 || pipe(err_) != 0)
            std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(127);
            dup2(out_[1], 1);
            dup2(err_[1], 2);
            close(out_[0]);
            close(err_[0]);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out_[1]);
        close(err_[1]);
    }

    pid_t pid() const { return pid_; }

    // Reads both outputs until the tool closes them, then collects it.
    tool_result finish()
    {
        tool_result r;
        struct pollfd fds[2] = {{out_[0], POLLIN, 0}, {err_[0], POLLIN, 0}};
        std::string* sinks[2] = {&r.out, &r.err};
        int open = 2;
        while (open > 0) {
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0)
                    continue;
                char buf[4096];
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    sinks[i]->append(buf, static_cast<size_t>(n));
                } else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        if (WIFEXITED(status))
            r.status = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            r.signal = WTERMSIG(status);
        r.scratch_left = !fs::is_empty(tmp_);
        return r;
    }

private:
    fs::path tmp_;
    int out_[2], err_[2];
    pid_t pid_ = -1;
};

tool_result run_tool(const std::vector<std::string>& args, const fs::path& dir,
                     const std::vector<std::string>& env_changes = {})
{
    return tool_process(args, dir, env_changes).finish();
}

std::vector<std::string> split(const std::string& s, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

std::string trim(const std::string& s)
{
    size_t a = s.find_first_not_of(' ');
    size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The Markdown tables of the tool's output, each a list of rows keyed by
// column title.
std::vector<std::vector<row>> markdown_tables(const std::string& text)
{
    std::vector<std::vector<row>> tables;
    std::vector<std::string> titles;
    bool in_table = false;
    for (const std::string& line : split(text, '\n')) {
        if (line.empty() || line[0] != '|') {
            in_table = false;
            continue;
        }
        std::vector<std::string> cells = split(line.substr(1, line.size() - 2), '|');
        for (std::string& c : cells)
            c = trim(c);
        if (!in_table) {
            titles = cells;
            tables.emplace_back();
            in_table = true;
            continue;
        }
        if (!cells.empty() && cells[0].find("---") != std::string::npos)
            continue;  // the alignment line
        row r;
        for (size_t i = 0; i < cells.size() && i < titles.size(); ++i)
            r[titles[i]] = cells[i];
        tables.back().push_back(r);
    }
    return tables;
}

// CSV with a header line and fields quoted as RFC 4180 has it.
std::vector<row> parse_csv(const std::string& text)
{
    std::vector<std::vector<std::string>> records(1);
    std::string field;
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            records.back().push_back(field);
            field.clear();
        } else if (c == '\n') {
            records.back().push_back(field);
            field.clear();
            records.emplace_back();
        } else {
            field += c;
        }
        any = true;
    }
    if (any && records.back().empty())
        records.pop_back();
    std::vector<row> rows;
    for (size_t i = 1; i < records.size(); ++i) {
        EXPECT_EQ(records[i].size(), records[0].size()) << "CSV line " << i + 1;
        row r;
        for (size_t k = 0; k < records[i].size() && k < records[0].size(); ++k)
            r[records[0][k]] = records[i][k];
        rows.push_back(r);
    }
    return rows;
}

std::string program_name(size_t i) { return all_programs[i].name; }

// A table cell that shows `decimals` places equals `value` rounded to them.
void expect_shown_as(const std::string& cell, double value, int decimals, const std::string& what)
{
    EXPECT_NEAR(std::stod(cell), value, 0.5 * std::pow(10.0, -decimals) + 1e-9) << what;
}

// The tiny corpus: files whose order-0 bound is known exactly.
struct corpus_file {
    std::string name;
    bytes data;
    std::string h0;     // bits per byte, as the table shows it
    std::string bound;  // bytes, as the table shows it
};

std::vector<corpus_file> tiny_corpus()
{
    bytes flat, half, one(200, 'z');
    for (int i = 0; i < 1024; ++i)
        flat.push_back(static_cast<uint8_t>((i * 37 + i / 256) % 256));  // each value 4 times
    for (int i = 0; i < 600; ++i)
        half.push_back((i * i + i / 7) % 5 < 2 ? 'a' : 'b');
    size_t as = std::count(half.begin(), half.end(), 'a');
    // Even out to 300 each, so that H0 is exactly 1 bit per byte.
    for (uint8_t& b : half) {
        if (as > 300 && b == 'a') {
            b = 'b';
            --as;
        } else if (as < 300 && b == 'b') {
            b = 'a';
            ++as;
        }
    }
    return {{"flat.bin", flat, "8.000", "1024.0"},
            {"half.bin", half, "1.000", "75.0"},
            {"one.bin", one, "0.000", "0.0"},
            {"empty", {}, "-", "0.0"}};
}

// One run of the tool over the tiny corpus with every program, shared by the
// tests that read its figures.
class TinyCorpus : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!tool_can_start())
            return;
        dir_ = new scratch_dir;
        fs::create_directory(*dir_ / "corpus");
        for (const corpus_file& f : tiny_corpus())
            write_file(*dir_ / "corpus" / f.name, f.data);
        result_ = new tool_result(run_tool(
            {"--runs", "2", "--csv", "out.csv", "--json=out.json", "--no-chart", "corpus"},
            dir_->path()));
    }
    static void TearDownTestSuite()
    {
        delete result_;
        delete dir_;
    }
    void SetUp() override { SKIP_UNLESS_TOOL_CAN_START(); }

    static const tool_result& result() { return *result_; }
    static fs::path path(const std::string& name) { return *dir_ / name; }

    // The per-file and the corpus table.
    static std::pair<std::vector<row>, std::vector<row>> tables()
    {
        auto t = markdown_tables(result_->out);
        EXPECT_EQ(t.size(), 2u) << result_->out;
        if (t.size() != 2)
            return {};
        return {t[0], t[1]};
    }

private:
    static inline scratch_dir* dir_ = nullptr;
    static inline tool_result* result_ = nullptr;
};

TEST_F(TinyCorpus, TableHoldsTheFiguresOfEveryFileAndProgram)
{
    ASSERT_EQ(result().status, 0) << result().err;
    EXPECT_FALSE(result().scratch_left);
    auto [rows, summary] = tables();
    const std::vector<corpus_file> corpus = tiny_corpus();
    ASSERT_EQ(rows.size(), corpus.size() * all_programs.size()) << result().out;

    // The compressed sizes the programs themselves write.
    scratch_dir own;
    std::map<std::pair<std::string, std::string>, uint64_t> written;
    for (const corpus_file& f : corpus) {
        write_file(own / f.name, f.data);
        for (const program& p : all_programs) {
            run_result r = run_program(program_path(p.name), p.name, {f.name, "packed"}, own.path());
            ASSERT_EQ(r.status, 0) << p.name << " " << f.name;
            written[{f.name, p.name}] = fs::file_size(own / "packed");
        }
    }

    std::set<std::pair<std::string, std::string>> seen;
    for (const row& r : rows) {
        std::string what = r.at("file") + " with " + r.at("program");
        seen.insert({r.at("file"), r.at("program")});
        auto file = std::find_if(corpus.begin(), corpus.end(),
                                 [&](const corpus_file& f) { return "corpus/" + f.name == r.at("file"); });
        ASSERT_NE(file, corpus.end()) << what;
        ASSERT_TRUE(written.count({file->name, r.at("program")})) << what;
        double source = static_cast<double>(file->data.size());
        double compressed = static_cast<double>(written[{file->name, r.at("program")}]);
        EXPECT_EQ(r.at("round trip"), "ok") << what;
        EXPECT_EQ(r.at("source B"), std::to_string(file->data.size())) << what;
        EXPECT_EQ(std::stod(r.at("compressed B")), compressed) << what;
        EXPECT_EQ(r.at("H0 bits/B"), file->h0) << what;
        EXPECT_EQ(r.at("H0 bound B"), file->bound) << what;
        if (file->data.empty()) {
            for (const char* c : {"bits/B", "over H0 %", "enc c/B", "dec c/B"})
                EXPECT_EQ(r.at(c), "-") << what << " " << c;
            continue;
        }
        expect_shown_as(r.at("bits/B"), 8 * compressed / source, 3, what);
        double bound_bits = 8 * std::stod(file->bound);
        if (bound_bits > 0)
            expect_shown_as(r.at("over H0 %"), 100 * (8 * compressed - bound_bits) / bound_bits, 2,
                            what);
        else
            EXPECT_EQ(r.at("over H0 %"), "-") << what;  // no finite overhead over 0 bits
        EXPECT_GT(std::stod(r.at("enc c/B")), 0) << what;
        EXPECT_GT(std::stod(r.at("dec c/B")), 0) << what;
    }
    EXPECT_EQ(seen.size(), rows.size()) << "a (file, program) pair shows twice";

    ASSERT_EQ(summary.size(), all_programs.size());
    for (size_t i = 0; i < summary.size(); ++i) {
        const row& s = summary[i];
        EXPECT_EQ(s.at("program"), program_name(i));
        uint64_t source = 0, compressed = 0;
        for (const corpus_file& f : corpus) {
            source += f.data.size();
            compressed += written[{f.name, program_name(i)}];
        }
        EXPECT_EQ(s.at("files"), std::to_string(corpus.size()));
        EXPECT_EQ(s.at("source B"), std::to_string(source));
        EXPECT_EQ(s.at("compressed B"), std::to_string(compressed));
        expect_shown_as(s.at("bits/B"), 8.0 * double(compressed) / double(source), 3, s.at("program"));
        EXPECT_EQ(s.at("H0 bound B"), "1099.0");
    }
}

TEST_F(TinyCorpus, CsvAndJsonHoldTheFiguresOfTheTable)
{
    ASSERT_EQ(result().status, 0) << result().err;
    auto [rows, summary] = tables();
    std::vector<row> csv = parse_csv(read_text(path("out.csv")));
    json doc = json::parse(read_text(path("out.json")));
    EXPECT_EQ(doc.at("runs"), 2);
    ASSERT_EQ(doc.at("results").size(), rows.size());
    ASSERT_EQ(doc.at("corpus_totals").size(), summary.size());
    ASSERT_EQ(csv.size(), rows.size() + summary.size());

    // Table cell, CSV field and JSON member of one figure; "-" in the table
    // is an empty CSV field and a JSON null.
    struct figure {
        const char* cell;
        const char* field;
        std::vector<const char*> member;  // path in the JSON object
        int decimals;                     // -1: an integer, compared exactly
    };
    const std::vector<figure> figures = {
        {"source B", "source_bytes", {"source_bytes"}, -1},
        {"compressed B", "compressed_bytes", {"compressed_bytes"}, -1},
        {"bits/B", "bits_per_byte", {"bits_per_byte"}, 3},
        {"H0 bits/B", "h0_bits_per_byte", {"h0_bits_per_byte"}, 3},
        {"H0 bound B", "entropy_bound_bytes", {"entropy_bound_bytes"}, 1},
        {"over H0 %", "overhead_percent", {"overhead_percent"}, 2},
        {"enc c/B", "encode_cycles_per_byte_min", {"encode_cycles_per_byte", "min"}, 2},
        {"dec c/B", "decode_cycles_per_byte_min", {"decode_cycles_per_byte", "min"}, 2},
    };
    auto compare = [&](const row& table, const row& line, const json& object, const std::string& what) {
        for (const figure& f : figures) {
            json member = object;
            for (const char* key : f.member)
                member = member.at(key);
            std::string cell = table.at(f.cell), field = line.at(f.field);
            if (cell == "-") {
                EXPECT_EQ(field, "") << what << " " << f.field;
                EXPECT_TRUE(member.is_null()) << what << " " << f.field;
            } else if (f.decimals < 0) {
                EXPECT_EQ(field, cell) << what << " " << f.field;
                EXPECT_EQ(member.get<uint64_t>(), std::stoull(cell)) << what << " " << f.field;
            } else {
                expect_shown_as(cell, std::stod(field), f.decimals, what + " CSV " + f.field);
                expect_shown_as(cell, member.get<double>(), f.decimals, what + " JSON " + f.field);
            }
        }
        // The minimum cycles are those the per-byte figure comes from, and
        // no median lies below its minimum.
        for (const char* way : {"encode", "decode"}) {
            std::string min = line.at(std::string(way) + "_cycles_min");
            double source = std::stod(line.at("source_bytes"));
            if (min.empty() || source == 0)
                continue;
            EXPECT_EQ(object.at(std::string(way) + "_cycles").at("min").get<uint64_t>(), std::stoull(min));
            EXPECT_NEAR(std::stod(min) / source,
                        std::stod(line.at(std::string(way) + "_cycles_per_byte_min")), 1e-5)
                << what;
            EXPECT_GE(std::stod(line.at(std::string(way) + "_cycles_median")), std::stod(min)) << what;
        }
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string what = rows[i].at("file") + " with " + rows[i].at("program");
        const json& object = doc.at("results")[i];
        EXPECT_EQ(csv[i].at("scope"), "file");
        EXPECT_EQ(csv[i].at("file"), rows[i].at("file"));
        EXPECT_EQ(csv[i].at("program"), rows[i].at("program"));
        EXPECT_EQ(csv[i].at("round_trip"), rows[i].at("round trip"));
        EXPECT_EQ(object.at("file"), rows[i].at("file"));
        EXPECT_EQ(object.at("program"), rows[i].at("program"));
        EXPECT_EQ(object.at("round_trip"), rows[i].at("round trip"));
        compare(rows[i], csv[i], object, what);
    }
    for (size_t i = 0; i < summary.size(); ++i) {
        const row& line = csv[rows.size() + i];
        const json& object = doc.at("corpus_totals")[i];
        EXPECT_EQ(line.at("scope"), "corpus");
        EXPECT_EQ(line.at("program"), summary[i].at("program"));
        EXPECT_EQ(object.at("program"), summary[i].at("program"));
        EXPECT_EQ(line.at("files"), summary[i].at("files"));
        EXPECT_EQ(object.at("files").get<uint64_t>(), std::stoull(summary[i].at("files")));
        compare(summary[i], line, object, "corpus " + summary[i].at("program"));
    }
}

TEST_F(TinyCorpus, ProgressLineForEveryPairWithCountOfWhatRemains)
{
    size_t pairs = tiny_corpus().size() * all_programs.size();
    std::vector<std::string> lines = split(result().err, '\n');
    ASSERT_EQ(lines.size(), pairs) << result().err;
    for (size_t i = 0; i < pairs; ++i) {
        char count[64], remaining[64];
        std::snprintf(count, sizeof count, "[%zu/%zu]", i + 1, pairs);
        std::snprintf(remaining, sizeof remaining, "(%zu to go", pairs - i - 1);
        EXPECT_NE(lines[i].find(count), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(remaining), std::string::npos) << lines[i];
    }
}

// A program that does not do its job, put in place of the first program of
// the suite.
struct fault_case {
    std::string mode;
    std::string round_trip;  // what the table must say
    int status;
};

void PrintTo(const fault_case& c, std::ostream* os) { *os << c.mode; }

class FaultyProgram : public testing::TestWithParam<fault_case> {
    void SetUp() override { SKIP_UNLESS_TOOL_CAN_START(); }
};

TEST_P(FaultyProgram, IsReportedLoudlyAndFailsTheRun)
{
    const fault_case& c = GetParam();
    scratch_dir d;
    fs::create_directory(d / "programs");
    fs::create_symlink(KELVORO_FAKE_PROGRAM, d / "programs" / program_name(0));
    write_file(d / "flat.bin", tiny_corpus()[0].data);
    tool_result r = run_tool({"--runs", "2", "--no-chart", "--programs", "programs", "--only",
                              program_name(0), "flat.bin"},
                             d.path(), {"KELVORO_FAKE_MODE=" + c.mode});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_FALSE(r.scratch_left);
    auto tables = markdown_tables(r.out);
    ASSERT_EQ(tables.size(), 2u) << r.out;
    ASSERT_EQ(tables[0].size(), 1u);
    EXPECT_EQ(tables[0][0].at("round trip"), c.round_trip);
    if (c.round_trip == "ok") {
        EXPECT_EQ(tables[0][0].at("compressed B"), "1028");  // stored behind the header
        EXPECT_EQ(r.err.find("WRONG"), std::string::npos) << r.err;
        return;
    }
    EXPECT_NE(r.err.find(c.round_trip + ": flat.bin with " + program_name(0)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 of 1 round trips went WRONG"), std::string::npos) << r.err;
    // The corpus line counts only what was restored.
    EXPECT_EQ(tables[1][0].at("files"), "0");
    EXPECT_EQ(tables[1][0].at("dec c/B"), "-");
}

INSTANTIATE_TEST_SUITE_P(Modes, FaultyProgram,
                         testing::Values(fault_case{"faithful", "ok", 0},
                                         fault_case{"wrong-bytes", "MISMATCH", 1},
                                         fault_case{"short", "MISMATCH", 1},
                                         fault_case{"decode-fails", "FAILED", 1},
                                         fault_case{"crash", "FAILED", 1},
                                         fault_case{"no-timing", "FAILED", 1}),
                         [](const auto& info) {
                             std::string s = info.param.mode;
                             std::replace(s.begin(), s.end(), '-', '_');
                             return s;
                         });

struct bad_input_case {
    std::string name;
    std::vector<std::string> args;
    std::string message;  // part of what standard error must say
};

void PrintTo(const bad_input_case& c, std::ostream* os) { *os << c.name; }

class BadInput : public testing::TestWithParam<bad_input_case> {
    void SetUp() override { SKIP_UNLESS_TOOL_CAN_START(); }
};

// Every run starts with: x (a small file), nothing/ (an empty directory),
// huge (a sparse file of 2^32 bytes) and programs/ (empty).
TEST_P(BadInput, IsRefusedClearlyBeforeAnythingRuns)
{
    const bad_input_case& c = GetParam();
    scratch_dir d;
    write_file(d / "x", from_text("abc"));
    fs::create_directory(d / "nothing");
    fs::create_directory(d / "programs");
    fs::resize_file(write_empty(d / "huge"), uint64_t(1) << 32);
    tool_result r = run_tool(c.args, d.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.scratch_left);
    EXPECT_FALSE(fs::exists(d / "kelvoro-compare.svg"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    testing::Values(
        bad_input_case{"MissingFile", {"x", "missing"}, "missing: No such file or directory"},
        bad_input_case{"EmptyDirectory", {"nothing"}, "nothing: directory holds no files"},
        bad_input_case{"FileOf2To32Bytes", {"huge"}, "4294967296 bytes"},
        bad_input_case{"MissingProgram", {"--programs", "programs", "x"}, "not found in"},
        bad_input_case{"UnknownProgram", {"--only", "nosuch", "x"}, "no program called 'nosuch'"},
        bad_input_case{"NoRuns", {"--runs", "0", "x"}, "--runs takes a whole number"},
        bad_input_case{"ChartOfUnknownKind", {"--chart", "c.gif", "x"}, ".svg or .png"},
        bad_input_case{"UnknownOption", {"--fast", "x"}, "unknown option --fast"}),
    [](const auto& info) { return info.param.name; });

TEST(CompareInterrupt, KillsTheProgramAndRemovesItsScratchFiles)
{
    SKIP_UNLESS_TOOL_CAN_START();
    scratch_dir d;
    fs::create_directory(d / "programs");
    fs::create_symlink(KELVORO_FAKE_PROGRAM, d / "programs" / program_name(0));
    write_file(d / "x", from_text("abc"));
    fs::path pid_file = d / "fake.pid";
    tool_process tool({"--no-chart", "--programs", "programs", "--only", program_name(0), "x"},
                      d.path(), {"KELVORO_FAKE_MODE=hang", "KELVORO_FAKE_PID_FILE=" + pid_file.string()});
    // Wait until the program has started and hangs.
    for (int i = 0; i < 6000 && !fs::exists(pid_file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(pid_file)) << "the hanging program never started";
    pid_t fake = static_cast<pid_t>(std::stol(read_text(pid_file)));
    kill(tool.pid(), SIGINT);
    tool_result r = tool.finish();
    EXPECT_EQ(r.signal, SIGINT) << r.err;
    EXPECT_FALSE(r.scratch_left);
    EXPECT_EQ(kill(fake, 0), -1) << "the program outlived the tool";
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(r.out, "");
}

struct chart_case {
    std::string name;
    std::string chart;          // the --chart argument
    bool hide_gnuplot;          // run with a PATH that has no gnuplot
    std::string starts_with;    // what the chart file begins with; empty: no file
};

void PrintTo(const chart_case& c, std::ostream* os) { *os << c.name; }

class Chart : public testing::TestWithParam<chart_case> {
    void SetUp() override { SKIP_UNLESS_TOOL_CAN_START(); }
};

TEST_P(Chart, IsDrawnWithGnuplotOrNamesWhatToInstall)
{
    const chart_case& c = GetParam();
    if (!c.hide_gnuplot && std::system("command -v gnuplot >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gnuplot is not installed";
    scratch_dir d;
    write_file(d / "flat.bin", tiny_corpus()[0].data);
    std::vector<std::string> env;
    if (c.hide_gnuplot)
        env.push_back("PATH=" + (d / "nothing-here").string());
    tool_result r = run_tool({"--runs", "1", "--chart", c.chart, "flat.bin"}, d.path(), env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(r.scratch_left);
    ASSERT_EQ(markdown_tables(r.out).size(), 2u) << "the table comes out either way";
    if (c.starts_with.empty()) {
        EXPECT_FALSE(fs::exists(d / c.chart));
        EXPECT_NE(r.err.find("apt-get install gnuplot-nox"), std::string::npos) << r.err;
        return;
    }
    std::string image = read_text(d / c.chart);
    EXPECT_EQ(image.compare(0, c.starts_with.size(), c.starts_with), 0) << image.substr(0, 64);
    if (c.chart.ends_with(".svg")) {
        for (const program& p : all_programs)
            EXPECT_NE(image.find(p.name), std::string::npos) << "no label for " << p.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Chart,
                         testing::Values(chart_case{"Svg", "c.svg", false, "<?xml"},
                                         chart_case{"Png", "c.png", false, "\x89PNG"},
                                         chart_case{"NoGnuplot", "c.svg", true, ""}),
                         [](const auto& info) { return info.param.name; });

TEST(CompareDefaultSet, EveryProgramRestoresEverySample)
{
    SKIP_UNLESS_TOOL_CAN_START();
    scratch_dir d;
    tool_result r = run_tool({"--runs", "1", "--no-chart"}, d.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(r.scratch_left);
    auto tables = markdown_tables(r.out);
    ASSERT_EQ(tables.size(), 2u) << r.out;
    std::vector<compare::sample> samples = compare::default_samples();
    ASSERT_EQ(tables[0].size(), samples.size() * all_programs.size());
    for (size_t i = 0; i < tables[0].size(); ++i) {
        const row& t = tables[0][i];
        EXPECT_EQ(t.at("file"), samples[i / all_programs.size()].name);
        EXPECT_EQ(t.at("program"), program_name(i % all_programs.size()));
        EXPECT_EQ(t.at("source B"), std::to_string(samples[i / all_programs.size()].data.size()));
        EXPECT_EQ(t.at("round trip"), "ok");
    }
}

// The default sample set: the same bytes every time, none over 1 MiB, and
// each of the kind its name says, by its order-0 entropy.
TEST(CompareSamples, AreFixedSmallAndOfTheirKind)
{
    struct kind {
        std::string name;
        double min_h0, max_h0;  // bits per byte
        size_t min_size, max_size;
    };
    const std::vector<kind> kinds = {
        {"text.txt", 3.8, 4.6, 100000, 1 << 20},   // English-like: letters and spaces
        {"binary.bin", 4.0, 6.5, 100000, 1 << 20},
        {"skewed.bin", 2.0, 3.5, 100000, 1 << 20},
        {"random.bin", 7.99, 8.0, 100000, 1 << 20},
        {"runs.bin", 2.0, 3.0, 100000, 1 << 20},   // eight values in long runs
        {"tiny.txt", 0.0, 8.0, 1, 16},
    };
    std::vector<compare::sample> a = compare::default_samples(), b = compare::default_samples();
    ASSERT_EQ(a.size(), kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
        const kind& k = kinds[i];
        EXPECT_EQ(a[i].name, k.name);
        EXPECT_EQ(a[i].data, b[i].data) << k.name << " is not the same twice";
        EXPECT_GE(a[i].data.size(), k.min_size) << k.name;
        EXPECT_LE(a[i].data.size(), k.max_size) << k.name;
        std::array<uint64_t, 256> counts{};
        size_t runs = 1;
        for (size_t j = 0; j < a[i].data.size(); ++j) {
            ++counts[a[i].data[j]];
            runs += j > 0 && a[i].data[j] != a[i].data[j - 1];
        }
        double h0 = compare::entropy_bound_bits(counts) / double(a[i].data.size());
        EXPECT_GE(h0, k.min_h0) << k.name;
        EXPECT_LE(h0, k.max_h0) << k.name;
        if (k.name == "runs.bin") {
            EXPECT_GE(a[i].data.size() / runs, 16u) << "runs shorter than 16 bytes on average";
        }
        if (k.name == "text.txt") {
            size_t letters = std::count_if(a[i].data.begin(), a[i].data.end(),
                                           [](uint8_t c) { return std::isalpha(c) || c == ' '; });
            EXPECT_GT(letters, a[i].data.size() * 9 / 10);
        }
    }
}

TEST(CompareEntropyBound, IsTheSumOfCountTimesLogOfItsShare)
{
    struct bound_case {
        std::vector<std::pair<int, uint64_t>> counts;  // byte value, count
        double bits;
    };
    std::vector<std::pair<int, uint64_t>> flat;
    for (int v = 0; v < 256; ++v)
        flat.push_back({v, 3});
    const std::vector<bound_case> cases = {
        {{}, 0},                          // an empty file
        {{{'z', 1000}}, 0},               // one value
        {{{'a', 5}, {'b', 5}}, 10},       // 1 bit each
        {flat, 256 * 3 * 8},              // every value equally often: 8 bits each
        {{{0, 3}, {1, 1}}, 3 * std::log2(4.0 / 3) + 2},
    };
    for (const bound_case& c : cases) {
        std::array<uint64_t, 256> counts{};
        for (auto [value, count] : c.counts)
            counts[static_cast<size_t>(value)] = count;
        EXPECT_NEAR(compare::entropy_bound_bits(counts), c.bits, 1e-9);
    }
}

}  // namespace
