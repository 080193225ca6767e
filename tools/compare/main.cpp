// kelvoro-compare: runs every program of the suite, and the reference coders
// built beside them, on a corpus, as a user would, checks each round trip
// byte for byte, and reports sizes, the order-0 bound, the model's own cost
// and what the coder adds to it, and cycles per byte, per file and over the
// whole corpus.
//
// Exit status: 0 when every round trip succeeded and every output was
// written; 1 when a round trip failed or an output could not be written;
// 2 for a bad command line or input, before any program is run. An
// interruption removes the scratch directory and then ends the tool by the
// same signal.
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/compare/corpus.h"
#include "tools/compare/machine.h"
#include "tools/compare/measure.h"
#include "tools/compare/model_cost.h"
#include "tools/compare/process.h"
#include "tools/compare/programs.h"
#include "tools/compare/report.h"

namespace {

using namespace compare;

const char* const tool = "kelvoro-compare";
const char* const default_chart = "kelvoro-compare.svg";
const char* const plotter = "gnuplot";
const char* const plotter_package = "gnuplot-nox";

// Progress and errors go to standard error, which leaves standard output to the tables and the
// help text.
void say(const std::string& line) { std::cerr << tool << ": " << line << '\n' << std::flush; }

// How long one run of a program may take, unless --timeout says otherwise.
constexpr double default_timeout = 600;

// The program lists come from known_programs(), so they match the build. The defaults 5 and 600
// are written out in the text and must be changed together with `options::runs` and
// `default_timeout`.
std::string help_text()
{
    std::string names, references;
    for (const program_info& p : known_programs()) {
        if (p.reference)
            references += "  " + p.name + " (" + p.label + ")\n";
        else
            names += "  " + p.name + "\n";
    }
    if (references.empty())
        references = "  none in this build\n";
    return std::string("Usage: ") + tool +
           " [options] [FILE|DIR ...]\n"
           "\n"
           "Compresses and restores every FILE (and every file under each DIR) with each\n"
           "program of the suite and each reference program, checks that the restored\n"
           "file equals the source, and prints sizes, bits per byte, the order-0 bound,\n"
           "the model's own cost and the coder's overhead over it, and cycles per byte\n"
           "as Markdown tables. Without FILE it uses the built-in sample set.\n"
           "\n"
           "Options:\n"
           "  --runs N          code each file N times each way (default 5); the table\n"
           "                    shows the fewest cycles, CSV and JSON the median too\n"
           "  --csv FILE        also write the figures as CSV\n"
           "  --json FILE       also write the figures as JSON\n"
           "  --chart FILE      write the chart (bits per byte against cycles per byte)\n"
           "                    to FILE, .svg or .png (default " +
           default_chart +
           ")\n"
           "  --no-chart        write no chart\n"
           "  --programs DIR    take the programs from DIR (default: beside this tool)\n"
           "  --only NAME,...   run only the named programs\n"
           "  --no-reference    leave the reference programs out\n"
           "  --timeout SECONDS kill a run of a program that takes longer and mark it\n"
           "                    FAILED (default 600)\n"
           "  --write-samples DIR  write the built-in sample set into DIR and stop\n"
           "  --help            show this text\n"
           "\n"
           "Programs:\n" +
           names + "Reference programs:\n" + references;
}

// Has a type of its own so that run() can answer a bad command line with the hint about --help and
// status 2; other exceptions reach main() and end with 1.
struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The settings of one call, starting from the defaults. An unset path means that the output is not
// wanted, or for `programs_dir` that the tool's own directory is searched.
struct options {
    int runs = 5;
    double timeout = default_timeout;
    bool reference = true;
    std::optional<fs::path> csv, json;
    // Set from the start, so a chart is drawn unless --no-chart clears it; a --chart after
    // --no-chart sets it again.
    std::optional<fs::path> chart = fs::path(default_chart);
    std::optional<fs::path> programs_dir;
    // Empty means no choice by name, in which case `reference` alone decides what is left out.
    std::vector<std::string> only;
    std::optional<fs::path> write_samples;
    std::vector<std::string> inputs;
    bool help = false;
};

bool ends_with(const std::string& s, const std::string& tail)
{
    // The length is tested first because the subtraction is unsigned: with "a" and ".svg", 1 - 4
    // would wrap to a huge position and compare() would throw.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Empty pieces are dropped, so "a,,b," gives just a and b.
std::vector<std::string> split_names(const std::string& list)
{
    std::vector<std::string> names;
    std::stringstream in(list);
    std::string name;
    while (std::getline(in, name, ','))
        if (!name.empty())
            names.push_back(name);
    return names;
}

// Reads the arguments from left to right and throws usage_error at the first bad one. A repeated
// option replaces its earlier value, except --only, whose names add up.
options parse(int argc, char** argv)
{
    options o;
    bool only_files = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Arguments that do not start with two dashes are inputs, among them a lone "-" and the
        // empty string. "-x" is refused instead, unless "--" came before it, after which
        // everything is an input.
        if (only_files || a.size() < 2 || a[0] != '-' || a[1] != '-') {
            if (a.size() > 1 && a[0] == '-' && !only_files)
                throw usage_error("unknown option " + a);
            o.inputs.push_back(a);
            continue;
        }
        if (a == "--") {
            only_files = true;
            continue;
        }
        std::string name = a, value;
        bool has_value = false;
        // Only the first '=' splits, so "--csv=a=b" names the file "a=b". With "--csv=" the value
        // is empty but counts as given, and the next argument is left alone.
        if (size_t eq = a.find('='); eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            has_value = true;
        }
        // Without an '=' this steps `i` onto the next argument, which the loop then passes over. A
        // second call for the same option would swallow one argument more, so each branch calls it
        // once. The next argument is taken even if it begins with dashes.
        auto take_value = [&]() -> std::string {
            if (has_value)
                return value;
            if (i + 1 >= argc)
                throw usage_error(name + " needs a value");
            return argv[++i];
        };
        // Switches call this so that "--no-chart=x" is an error and the "x" is not silently
        // dropped.
        auto no_value = [&] {
            if (has_value)
                throw usage_error(name + " takes no value");
        };
        if (name == "--help") {
            no_value();
            o.help = true;
        } else if (name == "--no-chart") {
            no_value();
            o.chart.reset();
        } else if (name == "--runs") {
            std::string v = take_value();
            char* end = nullptr;
            // strtol sets errno on overflow but does not clear it on success, so an old value
            // would make a good number look bad.
            errno = 0;
            long n = std::strtol(v.c_str(), &end, 10);
            // The empty string needs its own test, since strtol leaves `end` on its terminator
            // just as after a complete number. "5x" fails because `end` stops at the x. At least
            // one round is required, and the upper limit keeps the cast to int within range.
            if (v.empty() || *end != '\0' || errno != 0 || n < 1 || n > 1000)
                throw usage_error("--runs takes a whole number from 1 to 1000, not '" + v + "'");
            o.runs = static_cast<int>(n);
        } else if (name == "--timeout") {
            std::string v = take_value();
            char* end = nullptr;
            errno = 0;
            double t = std::strtod(v.c_str(), &end);
            // strtod also accepts "nan" and "inf". Written as !(t > 0), the test refuses NaN, for
            // which t <= 0 would be false; infinity fails the upper limit.
            if (v.empty() || *end != '\0' || errno != 0 || !(t > 0) || t > 1e6)
                throw usage_error("--timeout takes a number of seconds above 0 and up to 1000000, not '" +
                                  v + "'");
            o.timeout = t;
        } else if (name == "--no-reference") {
            no_value();
            o.reference = false;
        } else if (name == "--csv") {
            o.csv = take_value();
        } else if (name == "--json") {
            o.json = take_value();
        } else if (name == "--chart") {
            std::string v = take_value();
            // The ending also chooses the image format in draw_chart(), so no other is let
            // through. The comparison respects case: "x.SVG" is refused.
            if (!ends_with(v, ".svg") && !ends_with(v, ".png"))
                throw usage_error("--chart takes a file name ending in .svg or .png, not '" + v + "'");
            o.chart = v;
        } else if (name == "--programs") {
            o.programs_dir = take_value();
        } else if (name == "--only") {
            for (const std::string& n : split_names(take_value()))
                o.only.push_back(n);
            // Reached by a value such as ",", which holds no name. Left empty, the list would mean
            // every program, the opposite of a selection.
            if (o.only.empty())
                throw usage_error("--only needs at least one program name");
        } else if (name == "--write-samples") {
            o.write_samples = take_value();
        } else {
            throw usage_error("unknown option " + name);
        }
    }
    return o;
}

struct program_entry {
    program_info info;
    fs::path path;
};

// The programs to run, each found as an executable file in the directory.
// Every missing one is a problem.
std::vector<program_entry> find_programs(const options& o, const char* argv0,
                                         std::vector<std::string>& problems)
{
    const std::vector<program_info>& known = known_programs();
    // Names are checked before any file is looked for, and problems are gathered instead of
    // thrown, so one call shows all of them.
    for (const std::string& name : o.only) {
        auto p = std::find_if(known.begin(), known.end(),
                              [&](const program_info& k) { return k.name == name; });
        if (p == known.end()) {
            std::string names;
            for (const program_info& k : known)
                names += (names.empty() ? "" : ", ") + k.name;
            problems.push_back("no program called '" + name + "' in this build (it has " + names + ")");
        } else if (p->reference && !o.reference) {
            problems.push_back("--only names the reference program " + name +
                               ", which --no-reference leaves out");
        }
    }
    std::error_code ec;
    // The programs are started with the scratch work directory as their current one, where a
    // relative path from the command line would no longer lead to them.
    fs::path dir = o.programs_dir ? fs::absolute(*o.programs_dir, ec) : own_directory(argv0);
    std::vector<program_entry> found;
    // Going through the known programs, not through `only`, keeps their order the same whatever
    // the user typed and takes a name given twice only once.
    for (const program_info& p : known) {
        // With --only the name alone decides. A reference program named together with
        // --no-reference has already been recorded as a problem above, so nothing will be run in
        // that case.
        bool wanted = o.only.empty() ? !p.reference || o.reference
                                     : std::find(o.only.begin(), o.only.end(), p.name) != o.only.end();
        if (!wanted)
            continue;
        fs::path path = dir / p.name;
        // A directory can carry execute permission too, so the file type is tested as well as the
        // access right.
        if (!fs::is_regular_file(path, ec) || ::access(path.c_str(), X_OK) != 0) {
            problems.push_back("program " + p.name + " not found in " + dir.string() +
                               (o.programs_dir ? "" : " (build the suite, or name its directory with --programs DIR)"));
            continue;
        }
        found.push_back({p, path});
    }
    return found;
}

// A private directory under the system's temporary directory, removed with
// everything in it when this object goes, also while an exception (an
// interruption among them) passes.
class scratch {
public:
    scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "kelvoro-compare-XXXXXX").string();
        // mkdtemp replaces the six X characters inside the buffer it is given, so it needs
        // writable storage, and `pattern` afterwards holds the name of the new directory.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a scratch directory under " +
                                     fs::temp_directory_path().string() + ": " + std::strerror(errno));
        path_ = pattern;
    }
    ~scratch() { remove(); }
    // Two copies would both own the directory, and the first to go would delete it under the
    // other.
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;

    // Gives a subdirectory for one purpose, so that emptying one of them does not touch the
    // others.
    fs::path make(const std::string& name) const
    {
        fs::path p = path_ / name;
        fs::create_directory(p);
        return p;
    }
    // May be called more than once: run() calls it early and the destructor again, when the
    // cleared path makes it do nothing. Errors are swallowed because an exception leaving a
    // destructor would end the program.
    void remove()
    {
        if (path_.empty())
            return;
        std::error_code ec;
        fs::remove_all(path_, ec);
        path_.clear();
    }

private:
    fs::path path_;
};

// Throws on failure, unlike write_output(), because the files written here are needed for the
// steps that follow.
void write_bytes(const fs::path& path, const bytes& data)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Closing flushes the buffer, so a full disk may show only now; the stream has to be tested
    // after this, not before.
    f.close();
    if (!f)
        throw std::runtime_error("cannot write " + path.string());
}

// Writes `text` to `path`; says so and returns false when it cannot.
bool write_output(const fs::path& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
    f.close();
    if (f)
        return true;
    say("cannot write " + path.string() + ": " + std::strerror(errno));
    return false;
}

bytes read_bytes(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    bytes data(std::istreambuf_iterator<char>(f), {});
    if (f.bad())
        throw std::runtime_error("cannot read " + path.string());
    return data;
}

// The cost of each model of `programs` on the file, by model; none when the
// file does not fit in memory beside the tool.
std::map<std::string, double> model_costs(const source_file& file,
                                          const std::vector<program_entry>& programs)
{
    // Programs that share a model share one entry, so its cost is worked out once per file.
    std::map<std::string, double> costs;
    bytes data;
    bool loaded = false;
    for (const program_entry& p : programs) {
        if (p.info.reference || costs.count(p.info.model))
            continue;
        // The file is read when the first cost is needed, so a run of reference programs alone
        // does not load it.
        if (!loaded) {
            try {
                data = read_bytes(file.path);
            } catch (const std::bad_alloc&) {
                say("no model cost for " + file.name + ": not enough memory to load it");
                // The empty map leaves these rows without a model cost; the programs are still run
                // on the file.
                return costs;
            }
            loaded = true;
        }
        // A model without a known cost gets no entry, which run() later passes on as an absent
        // value, not as zero.
        if (std::optional<model_cost> c = cost_of(p.info.model, data))
            costs[p.info.model] = c->bits;
    }
    return costs;
}

// Draws the chart with gnuplot in `dir` and copies it to `target`. Returns
// false after saying why when it could not; a missing gnuplot is only noted.
bool draw_chart(const report_context& context, const std::vector<figures>& summary,
                const fs::path& target, const fs::path& dir)
{
    std::optional<fs::path> gnuplot = find_in_path(plotter);
    if (!gnuplot) {
        say("no chart written: gnuplot is not installed (on Debian: apt-get install " +
            std::string(plotter_package) + ")");
        // Counts as success, so a machine without gnuplot can still end with status 0.
        return true;
    }
    std::string data = chart_data(summary);
    if (data.empty()) {
        say("no chart written: no program restored every file");
        return false;
    }
    bool png = ends_with(target.string(), ".png");
    std::string image = png ? "chart.png" : "chart.svg";
    // gnuplot runs inside `dir`, so script, data and image go by plain fixed names, and the target
    // path need not appear in the script.
    write_bytes(dir / "chart.dat", bytes(data.begin(), data.end()));
    std::string script = chart_script(context, summary, "chart.dat", image, png);
    write_bytes(dir / "chart.gp", bytes(script.begin(), script.end()));
    process_result r = run_process(*gnuplot, {"chart.gp"}, dir);
    std::error_code ec;
    // The image is looked for as well, because an exit status of 0 alone does not show that one
    // was drawn.
    if (r.exit_status != 0 || !fs::is_regular_file(dir / image, ec)) {
        std::string said = r.output.substr(0, r.output.find('\n'));
        say("gnuplot could not draw the chart" + (said.empty() ? "" : ": " + said));
        return false;
    }
    // A copy works where a rename would not: the temporary directory may lie on another file
    // system than the target. The target is touched only now, so a drawing that failed leaves an
    // older chart in place.
    fs::copy_file(dir / image, target, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        say("cannot write " + target.string() + ": " + ec.message());
        return false;
    }
    return true;
}

// Takes the call from command line to exit status. Everything that can be refused is checked
// before the first program starts; then come the timed rounds, the figures and the outputs.
// Interruptions and other exceptions are left to main().
int run(int argc, char** argv)
{
    options o;
    try {
        o = parse(argc, argv);
    } catch (const usage_error& e) {
        say(e.what());
        std::cerr << "Try '" << tool << " --help'.\n";
        return 2;
    }
    if (o.help) {
        std::cout << help_text();
        return 0;
    }
    // Handled before the programs are looked up, so the samples can be written even where none is
    // built.
    if (o.write_samples) {
        fs::create_directories(*o.write_samples);
        for (const sample& s : default_samples())
            write_bytes(*o.write_samples / s.name, s.data);
        return 0;
    }
    // Output names are taken relative to where the tool was started.
    std::error_code ec;
    for (std::optional<fs::path>* p : {&o.csv, &o.json, &o.chart})
        if (*p)
            **p = fs::absolute(**p, ec);

    std::vector<std::string> problems;
    std::vector<program_entry> programs = find_programs(o, argv[0], problems);
    // Stays empty when no input was named; the sample set fills it further down, once the scratch
    // directory exists.
    std::vector<source_file> files;
    if (!o.inputs.empty())
        files = collect_inputs(o.inputs, problems);
    // Problems with programs and with inputs are reported together, and one is enough to stop.
    if (!problems.empty()) {
        for (const std::string& p : problems)
            say(p);
        say("nothing run");
        return 2;
    }
    // Scanning waits until the command line has proved good, so a mistyped program name is
    // answered without it.
    for (source_file& f : files)
        f = scan_file(f.name, f.path);

    // Declared ahead of everything that writes into it; from here on each return and each
    // exception removes the directory through the destructor.
    scratch scratch_dir;
    report_context context;
    context.runs = o.runs;
    context.machine = this_machine();
    if (o.inputs.empty()) {
        context.corpus = "the default sample set";
        // The samples lie beside the work directory, not in it, because each round empties that
        // one and they must last for all rounds.
        fs::path samples = scratch_dir.make("samples");
        for (const sample& s : default_samples()) {
            write_bytes(samples / s.name, s.data);
            files.push_back(scan_file(s.name, samples / s.name));
        }
    } else {
        context.corpus = files.size() == 1 ? "1 file" : std::to_string(files.size()) + " files";
    }

    fs::path work = scratch_dir.make("work");
    // Every (file, program) pair, file by file. The runs go by rounds, each
    // round one run of every pair that has not failed, so that the runs of
    // one pair lie far apart in time (measure.h).
    std::vector<std::map<std::string, double>> costs;
    // Laid out file by file, so pair i belongs to file i / programs.size() and program i %
    // programs.size(): with 3 programs, pair 7 is file 2 and program 1, counted from 0. The rows
    // below rely on this order.
    std::vector<pair_runs> pairs;
    for (const source_file& f : files) {
        costs.push_back(model_costs(f, programs));
        for (const program_entry& p : programs)
            pairs.emplace_back(f, p.info.name, p.path);
    }
    std::vector<std::string> faults;
    // Counts the pairs from index `from` on that have not failed, which are those that will still
    // take a run.
    auto still_running = [&](size_t from) {
        size_t n = 0;
        for (size_t i = from; i < pairs.size(); ++i)
            n += !pairs[i].failed();
        return n;
    };
    size_t done = 0;
    for (int round = 0; round < o.runs; ++round) {
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (pairs[i].failed())
                continue;
            // A reference into the pair, so after run() it shows the new result and message.
            // `pairs` must not grow inside this loop, as that could move the elements.
            const measurement& m = pairs[i].result();
            ++done;
            // The rest of this round plus all later rounds. With 4 pairs and 5 runs the first line
            // has 3 + 4 * 4 = 19 to go and reads [1/20]. If that pair fails, the next has 2 + 4 *
            // 3 = 14 to go and reads [2/16]: the total shrinks with each failure.
            size_t to_go = still_running(i + 1) + static_cast<size_t>(o.runs - round - 1) * still_running(0);
            say("[" + std::to_string(done) + "/" + std::to_string(done + to_go) + "] " + m.file + " with " +
                m.program + ", run " + std::to_string(round + 1) + " of " + std::to_string(o.runs) + " (" +
                std::to_string(to_go) + " to go after this)");
            pairs[i].run(round, o.timeout, work);
            if (pairs[i].failed()) {
                std::string kind = m.result == check::mismatch ? "MISMATCH" : "FAILED";
                // Added at most once per pair, since a failed pair is skipped from then on; the
                // count at the end is therefore one of pairs, not of runs.
                faults.push_back(kind + ": " + m.file + " with " + m.program + ": " + m.message);
                say(faults.back());
            }
        }
    }
    std::vector<figures> rows;
    // Failed pairs get a row too. With no pairs the body is not entered, so there is no division
    // by zero.
    for (size_t i = 0; i < pairs.size(); ++i) {
        const program_entry& p = programs[i % programs.size()];
        const std::map<std::string, double>& file_costs = costs[i / programs.size()];
        std::optional<double> cost;
        // Reference programs are kept without a cost even if their model name should match an
        // entry.
        if (auto c = file_costs.find(p.info.model); !p.info.reference && c != file_costs.end())
            cost = c->second;
        rows.push_back(figures_of(pairs[i].result(), p.info, cost));
    }
    std::vector<program_info> chosen;
    for (const program_entry& p : programs)
        chosen.push_back(p.info);
    std::vector<figures> summary = summarise(rows, chosen);

    bool outputs_ok = true;
    // Here and below the call stands left of the &&, so an earlier failure does not keep a later
    // output from being written.
    if (o.chart)
        outputs_ok = draw_chart(context, summary, *o.chart, scratch_dir.make("chart")) && outputs_ok;
    // Only after the chart, which is drawn in there; nothing further down needs the scratch files.
    scratch_dir.remove();

    std::cout << table_text(context, rows, summary) << std::flush;
    if (o.csv)
        outputs_ok = write_output(*o.csv, csv_text(context, rows, summary)) && outputs_ok;
    if (o.json)
        outputs_ok = write_output(*o.json, json_text(context, rows, summary)) && outputs_ok;

    // A failed round trip gives status 1 whatever became of the outputs, which have been written
    // by now, faults or not. The faults repeat here in one list, as their first mention lies among
    // the progress lines.
    if (!faults.empty()) {
        say(std::to_string(faults.size()) + " of " + std::to_string(pairs.size()) +
            " round trips went WRONG:");
        for (const std::string& f : faults)
            std::cerr << "  " << f << '\n';
        std::cerr << std::flush;
        return 1;
    }
    return outputs_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Comes before run() makes the scratch directory, so that an interruption arrives as an
    // exception and the directory is removed on its way out.
    catch_interrupts();
    try {
        int status = run(argc, argv);
        check_interrupt();  // a closed standard output, for one
        return status;
    } catch (const interrupted& i) {
        // Leaving run() has already destroyed the scratch object, so the message is true by now.
        // SIGPIPE ends the tool without a word.
        if (i.signal != SIGPIPE)
            say("interrupted; scratch files removed");
        // Death by a signal runs no destructors, so this belongs here, after the stack has been
        // unwound, and not deeper in the program.
        die_by_signal(i.signal);
    } catch (const std::exception& e) {
        say(e.what());
        return 1;
    }
}
