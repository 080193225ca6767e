// Times encode_file and decode_file of every program of the build's table and
// of every reference program, in-process, on fixed data sets; the coders
// alone on a fixed list of steps (coder_kernels.h); every model alone on each
// data set, with stand-ins for the coder (model_kernels.h); and a floor
// kernel: the dependency chain of one 32-bit division per byte that bounds
// every coder dividing once per step. With --probes, also every program's
// decoder with a delay added to its chain (chain_probe.h).
//
// Each figure is the minimum over all passes (the least disturbed one),
// given as time-stamp-counter cycles per byte, as MB/s (10^6 bytes per
// second of wall time) and as a multiple of the floor measured in the same
// run. The multiple holds when the machine is busy or clocked differently,
// but only on one microarchitecture: the cost of a division and that of the
// rest of a loop differ between processors in different proportions, so the
// summary names the processor by model name, family and model. The passes
// are made in rounds, each round timing every benchmark a few times, so that
// a busy spell of the machine spoils one round of several benchmarks rather
// than every pass of one; Google Benchmark's own table is shown for the last
// round, the summary for all of them.
//
//   kelvoro_bench [--rounds=R] [--reps=N] [--size=MiB] [--probes] [Google Benchmark flags...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "IOLIB/io_ramd.h"
#include "bench/bench_program.h"
#include "bench/chain_probe.h"
#include "bench/coder_kernels.h"
#include "bench/model_kernels.h"
#include "driver/compressed_file.h"
#include "driver/timing.h"
#include "tools/samples/samples.h"
#ifdef KELVORO_HAVE_HTSCODECS
#include "driver/htscodecs_coding.h"
#endif

#define KELVORO_BENCH_PROGRAM(entry) extern const bench_program entry;
#include "kelvoro_bench_programs.inc"
#undef KELVORO_BENCH_PROGRAM
#define KELVORO_BENCH_MODEL(entry) extern const model_kernels::kernel entry;
#include "kelvoro_bench_models.inc"
#undef KELVORO_BENCH_MODEL
#define KELVORO_BENCH_PROBE(entry) extern const chain_probe::probe entry;
#include "kelvoro_bench_probes.inc"
#undef KELVORO_BENCH_PROBE

namespace {

struct program {
    const char* name;
    void (*encode)();
    void (*decode)();
    samples::bytes (*compress)(std::span<const uint8_t>);
};

// The table's programs, each compiled in a unit of its own as its executable
// is (bench_program.h).
#define KELVORO_BENCH_PROGRAM(entry) program{entry.name, entry.encode, entry.decode, entry.compress},
const program table_programs[] = {
#include "kelvoro_bench_programs.inc"
};
#undef KELVORO_BENCH_PROGRAM

// The reference programs (coders of the htscodecs library), after the suite's
// programs: their coding routine is the library's one compress or uncompress
// call on the memory streams, timed like a model's.
#ifdef KELVORO_HAVE_HTSCODECS
#define KELVORO_REFERENCE_CODING(name, coder, order)                                      \
    program{name, &htscodecs_coding::encode_file<htscodecs_coding::coder, order>,          \
            &htscodecs_coding::decode_file<htscodecs_coding::coder>,                       \
            &compressed_file::compress<&htscodecs_coding::encode_file<htscodecs_coding::coder, \
                                                                      order>>},
const std::vector<program> reference_programs = {
#include "kelvoro_reference_codings.inc"
};
#undef KELVORO_REFERENCE_CODING
#else
const std::vector<program> reference_programs;
#endif

const std::vector<program> programs = [] {
    std::vector<program> v(std::begin(table_programs), std::end(table_programs));
    v.insert(v.end(), reference_programs.begin(), reference_programs.end());
    return v;
}();

struct data_set {
    const char* name;
    samples::bytes data;
};

// The least cycles and the least seconds seen for one benchmark.
struct best {
    double cycles = std::numeric_limits<double>::infinity();
    double seconds = std::numeric_limits<double>::infinity();
    size_t bytes = 0;
    bool failed = false;  // decoding did not restore the source
    double cycles_per_byte() const { return cycles / static_cast<double>(bytes); }
    double mb_per_s() const { return static_cast<double>(bytes) / seconds / 1e6; }
};

std::vector<data_set> data_sets;
best floor_best;
// program -> data set -> "encode" / "decode"
using result_map = std::map<std::string, std::map<std::string, std::map<std::string, best>>>;
result_map results;

// Runs f once between two counter reads and keeps the minimum; returns the
// wall time of this pass.
template <class F>
double timed_pass(best& b, size_t bytes, F&& f)
{
    auto t0 = std::chrono::steady_clock::now();
    uint64_t c0 = read_cycle_counter();
    f();
    uint64_t c1 = read_cycle_counter();
    auto t1 = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(t1 - t0).count();
    b.cycles = std::min(b.cycles, static_cast<double>(c1 - c0));
    b.seconds = std::min(b.seconds, seconds);
    b.bytes = bytes;
    return seconds;
}

// One unsigned 32-bit division per byte: each dividend is the complement of
// the previous quotient (a one-cycle step), so the divisions form a single
// dependency chain, the least that a coder with one division per step can
// do. The divisors, 32768 to 65519 like the totals that the models pass, come
// from a table so that the compiler cannot hoist or strength-reduce them. The
// dividends are near 2^32 and the quotients 16 to 17 bits wide, like a
// coder's range / total.
__attribute__((noinline)) uint32_t floor_kernel(const uint32_t* divisor, size_t n)
{
    uint32_t q = 0;
    for (size_t i = 0; i < n; ++i)
        q = ~q / divisor[i];
    return q;
}

std::vector<uint32_t> floor_divisors;

void report(benchmark::State& st, const best& b)
{
    double cpb = b.cycles_per_byte();
    st.counters["cyc/B"] = cpb;
    st.counters["MB/s"] = b.mb_per_s();
    st.counters["xfloor"] = cpb / floor_best.cycles_per_byte();
}

double floor_pass()
{
    return timed_pass(floor_best, floor_divisors.size(), [] {
        benchmark::DoNotOptimize(floor_kernel(floor_divisors.data(), floor_divisors.size()));
    });
}

void measure_floor(int passes)
{
    for (int i = 0; i < passes; ++i)
        floor_pass();
}

void bench_floor(benchmark::State& st)
{
    for (auto _ : st)
        st.SetIterationTime(floor_pass());
    report(st, floor_best);
}

// The streams of one pass are set up outside the timed call, and every page
// of the output buffer is touched there too: a first touch while timed would
// count the page fault.
void touch_output() { std::memset(out_buf, 0, static_cast<size_t>(out_size)); }

// A pass (compressed_file::pass) starts from streams that point nowhere, and
// checks so where assertions are live; the kernels and the models alone point
// the streams at arrays of their own, and let go of them after each run.
void release_streams() { ramd_point(nullptr, 0, nullptr, 0); }

void bench_encode(benchmark::State& st, const program* p, const data_set* d)
{
    best& b = results[p->name][d->name]["encode"];
    for (auto _ : st) {
        compressed_file::pass pass;
        if (!pass.start_encoding(d->data)) {
            st.SkipWithError("no memory for the output buffer");
            return;
        }
        touch_output();
        st.SetIterationTime(timed_pass(b, d->data.size(), [&] { p->encode(); }));
    }
    report(st, b);
}

// Times `decode` on the program's compression of the data set into `b`, and
// checks that it restored the source.
void decode_passes(benchmark::State& st, best& b, const program* p, void (*decode)(), const data_set* d)
{
    samples::bytes file = p->compress(d->data);
    bool restored = true;
    for (auto _ : st) {
        compressed_file::pass pass;
        if (!pass.start_decoding(file)) {
            st.SkipWithError("no memory for the output buffer");
            return;
        }
        touch_output();
        st.SetIterationTime(timed_pass(b, d->data.size(), decode));
        std::span<const uint8_t> r = pass.result();
        restored = restored && std::equal(r.begin(), r.end(), d->data.begin(), d->data.end());
    }
    if (!restored) {
        b.failed = true;
        st.SkipWithError("decoding did not restore the source");
    }
    else
        report(st, b);
    st.counters["ratio"] = static_cast<double>(file.size()) / static_cast<double>(d->data.size());
}

void bench_decode(benchmark::State& st, const program* p, const data_set* d)
{
    decode_passes(st, results[p->name][d->name]["decode"], p, p->decode, d);
}

// The chain probes (chain_probe.h): each program's decoder with its coder
// wrapped, the target given with no delay (the program's own loop) and
// after chain_probe::delay added cycles, on the program's compression of
// every data set. The delay alone measures what an added cycle costs in
// cycles of the time-stamp counter, which ticks at its own rate, not the
// core's.
#define KELVORO_BENCH_PROBE(entry) &entry,
const chain_probe::probe* const probe_list[] = {
#include "kelvoro_bench_probes.inc"
};
#undef KELVORO_BENCH_PROBE

const char* const probe_dirs[] = {"decode +0", "decode +D"};
result_map probe_results;  // program -> data set -> one of probe_dirs
best delay_best;           // the delay alone, per added cycle

void bench_probe(benchmark::State& st, const chain_probe::probe* c, const program* p, const data_set* d,
                 bool delayed)
{
    decode_passes(st, probe_results[c->name][d->name][probe_dirs[delayed]], p,
                  delayed ? c->decode_delayed : c->decode_plain, d);
}

#ifdef KELVORO_HAVE_DELAY
void bench_delay(benchmark::State& st)
{
    const uint64_t n = floor_divisors.size();
    for (auto _ : st)
        st.SetIterationTime(timed_pass(delay_best, n * chain_probe::delay, [&] {
            benchmark::DoNotOptimize(chain_probe::delay_alone<chain_probe::delay>(0, n));
        }));
    report(st, delay_best);
}
#endif

void register_probes(int reps)
{
#ifdef KELVORO_HAVE_DELAY
    benchmark::RegisterBenchmark("probe/delay", bench_delay)
        ->Iterations(reps)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif
    for (const chain_probe::probe* c : probe_list) {
        const program* p = nullptr;
        for (const program& q : programs)
            if (std::strcmp(q.name, c->name) == 0)
                p = &q;
        if (!p)
            continue;
        for (const data_set& d : data_sets)
            for (bool delayed : {false, true}) {
                if (delayed && !c->decode_delayed)
                    continue;
                std::string name = std::string("probe/") + c->name + "/decode+" +
                                   std::to_string(delayed ? chain_probe::delay : 0) + "/" + d.name;
                benchmark::RegisterBenchmark(name.c_str(), bench_probe, c, p, &d, delayed)
                    ->Iterations(reps)->UseManualTime()->Unit(benchmark::kMillisecond);
            }
    }
}

// The coders alone (coder_kernels.cpp, a translation unit of its own so that
// the kernels' copies of the coders leave the programs' code as it is): each
// coder codes the steps that o0c_vs4 passes for the text data set, read from
// an array, with no model work; the decoder's kernel makes each step's
// interval depend on its target, as a model's search does, so that
// coder_target stays on the chain.
std::map<std::string, std::map<std::string, best>> kernel_results;  // coder -> direction

void bench_kernel(benchmark::State& st, const coder_kernels::kernel* k, const char* dir)
{
    best& b = kernel_results[k->coder][dir];
    bool encode = std::strcmp(dir, "encode") == 0;
    bool ok = true;
    for (auto _ : st) {
        st.SetIterationTime(timed_pass(b, coder_kernels::steps(), [&] { ok &= encode ? k->encode() : k->decode(); }));
        release_streams();
    }
    if (!ok) {
        b.failed = true;
        st.SkipWithError("a target fell outside its step");
    }
    else
        report(st, b);
}

void register_kernels(const samples::bytes& text, int reps)
{
    coder_kernels::prepare(text);
    release_streams();
    for (const coder_kernels::kernel& k : coder_kernels::kernels)
        for (const char* dir : {"encode", "decode"})
            benchmark::RegisterBenchmark((std::string("kernel/") + k.coder + "/" + dir).c_str(), bench_kernel, &k, dir)
                ->Iterations(reps)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// The models alone (model_kernels.h), on every data set: each model's
// encode_file with a coder that only folds the steps, and its decode_file
// with one that replays the targets of a decoding, chained (each formed from
// the step before it) and ahead (read from a list).
#define KELVORO_BENCH_MODEL(entry) &entry,
const model_kernels::kernel* const model_list[] = {
#include "kelvoro_bench_models.inc"
};
#undef KELVORO_BENCH_MODEL

enum class model_pass { encode, decode, decode_ahead };
const char* const model_dirs[] = {"encode", "decode", "decode ahead"};

// model -> data set -> one of model_dirs
result_map model_results;

// The replayer's offsets for `source`, recorded from the model's encoding
// (made afresh for each benchmark, so that they are not all held at once).
std::vector<uint32_t> model_replay(const model_kernels::kernel* k, const samples::bytes& source, bool chained)
{
    std::vector<model_kernels::step> steps;
    model_kernels::recording = &steps;
    ramd_point(source.data(), source.size(), nullptr, 0);
    k->record();
    release_streams();
    model_kernels::recording = nullptr;
    return model_kernels::replay_offsets(steps, chained);
}

void bench_model(benchmark::State& st, const model_kernels::kernel* k, const data_set* d, model_pass how)
{
    const char* dir = model_dirs[static_cast<int>(how)];
    best& b = model_results[k->model][d->name][dir];
    const samples::bytes& source = d->data;
    bool encode = how == model_pass::encode;
    std::vector<uint32_t> offsets;
    std::vector<uint8_t> restored;
    if (!encode) {
        offsets = model_replay(k, source, how == model_pass::decode);
        restored.resize(source.size());
    }
    void (*run)() = encode ? k->encode : how == model_pass::decode ? k->decode : k->decode_ahead;
    bool ok = true;
    for (auto _ : st) {
        if (encode)
            ramd_point(source.data(), source.size(), nullptr, 0);
        else {
            ramd_point(nullptr, 0, restored.data(), restored.size());
            touch_output();
            model_kernels::replay = offsets.data();
        }
        st.SetIterationTime(timed_pass(b, source.size(), run));
        benchmark::DoNotOptimize(model_kernels::folded);
        if (!encode)
            ok = ok && out_pos == source.size() && restored == source;
        release_streams();
    }
    if (!ok) {
        b.failed = true;
        st.SkipWithError("the replayed decoding did not restore the source");
    }
    else
        report(st, b);
}

void register_models(int reps)
{
    for (const model_kernels::kernel* k : model_list)
        for (const data_set& d : data_sets)
            for (model_pass how : {model_pass::encode, model_pass::decode, model_pass::decode_ahead}) {
                std::string name =
                    std::string("model/") + k->model + "/" + model_dirs[static_cast<int>(how)] + "/" + d.name;
                std::replace(name.begin(), name.end(), ' ', '-');
                benchmark::RegisterBenchmark(name.c_str(), bench_model, k, &d, how)
                    ->Iterations(reps)->UseManualTime()->Unit(benchmark::kMillisecond);
            }
}

// The processor as lscpu names it: model name, family and model.
std::string processor_name()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, name = "unknown processor", family = "?", model = "?";
    auto value = [](const std::string& l) {
        size_t colon = l.find(':');
        size_t start = l.find_first_not_of(" \t", colon + 1);
        return start == std::string::npos ? std::string() : l.substr(start);
    };
    bool have_name = false, have_family = false, have_model = false;
    while (std::getline(cpuinfo, line)) {
        if (!have_name && line.rfind("model name", 0) == 0)
            name = value(line), have_name = true;
        else if (!have_family && line.rfind("cpu family", 0) == 0)
            family = value(line), have_family = true;
        else if (!have_model && line.rfind("model", 0) == 0 && line.find(':') != std::string::npos &&
                 line.substr(0, line.find(':')).find_first_not_of("model \t") == std::string::npos)
            model = value(line), have_model = true;
    }
    return name + " (family " + family + ", model " + model + ")";
}

// One row per name and direction, one column per data set.
template <class Cell>
void print_table(const char* title, const char* what, const std::vector<std::string>& names,
                 const std::vector<const char*>& dirs, result_map& figures, Cell cell)
{
    std::printf("\n%s\n\n| %s | dir |", title, what);
    for (const data_set& d : data_sets)
        std::printf(" %s |", d.name);
    std::printf("\n|---|---|");
    for (size_t i = 0; i < data_sets.size(); ++i)
        std::printf("---|");
    std::printf("\n");
    for (const std::string& name : names) {
        for (const char* dir : dirs) {
            std::printf("| `%s` | %s |", name.c_str(), dir);
            for (const data_set& d : data_sets) {
                const best& b = figures[name][d.name][dir];
                if (b.failed)
                    std::printf(" FAILED |");
                else if (b.bytes)
                    cell(b);
                else
                    std::printf(" - |");
            }
            std::printf("\n");
        }
    }
}

// Per program and data set: the program's decode, the probe's with no delay
// (which should equal it) and with D cycles added, and the growth per added
// cycle: in cycles of the time-stamp counter, and as a multiple of what an
// added cycle takes alone. A multiple near 1 means that the decoder runs at
// the length of its chain through the target; well below 1, that the delay
// overlaps with what bounds it instead.
void print_probes()
{
    const int d = chain_probe::delay;
    double added = delay_best.bytes ? delay_best.cycles_per_byte() : 0;
    std::printf("\nchain probes, decode cycles per byte with D = %d cycles added to the chain through the "
                "target\n(one added cycle alone: ",
                d);
    if (added > 0)
        std::printf("%.3f cycles of the counter)\n", added);
    else
        std::printf("not measured)\n");
    std::printf("\n| program | data | decode | +0 | +%d | (T(+%d) - T(+0)) / %d | per added cycle |\n"
                "|---|---|---|---|---|---|---|\n",
                d, d, d);
    auto cell = [](const best& b) {
        if (b.failed)
            std::printf(" FAILED |");
        else if (b.bytes)
            std::printf(" %.1f |", b.cycles_per_byte());
        else
            std::printf(" - |");
    };
    for (const chain_probe::probe* c : probe_list)
        for (const data_set& set : data_sets) {
            auto& row = probe_results[c->name][set.name];
            const best& plain = row[probe_dirs[0]];
            const best& delayed = row[probe_dirs[1]];
            if (!plain.bytes && !delayed.bytes && !plain.failed && !delayed.failed)
                continue;
            std::printf("| `%s` | %s |", c->name, set.name);
            cell(results[c->name][set.name]["decode"]);
            cell(plain);
            cell(delayed);
            bool both = plain.bytes && delayed.bytes && !plain.failed && !delayed.failed;
            double growth = both ? (delayed.cycles_per_byte() - plain.cycles_per_byte()) / d : 0;
            if (both)
                std::printf(" %.2f |", growth);
            else
                std::printf(" - |");
            if (both && added > 0)
                std::printf(" %.2f |\n", growth / added);
            else
                std::printf(" - |\n");
        }
}

void print_summary()
{
    double floor_cpb = floor_best.cycles_per_byte();
    std::printf("\nprocessor: %s\n", processor_name().c_str());
    std::printf("\nfloor kernel: %.2f cycles/B, %.1f MB/s\n", floor_cpb, floor_best.mb_per_s());
    if (!kernel_results.empty()) {
        std::printf("\ncoders alone, on o0c_vs4's steps for text, cycles per step:\n\n"
                    "| coder | encode | decode |\n|---|---|---|\n");
        for (auto& [name, dirs] : kernel_results) {
            std::printf("| `%s` |", name.c_str());
            for (const char* dir : {"encode", "decode"}) {
                const best& b = dirs[dir];
                if (b.failed)
                    std::printf(" FAILED |");
                else if (b.bytes)
                    std::printf(" %.1f (%.2f) |", b.cycles_per_byte(), b.cycles_per_byte() / floor_cpb);
                else
                    std::printf(" - |");
            }
            std::printf("\n");
        }
    }
    if (!model_results.empty()) {
        std::vector<std::string> models;
        for (const model_kernels::kernel* k : model_list)
            models.push_back(k->model);
        print_table("models alone, cycles per byte (encode: beside a coder that folds each step; decode: "
                    "on the chain of replayed targets; decode ahead: on the same targets read from a list)",
                    "model", models, {std::begin(model_dirs), std::end(model_dirs)}, model_results,
                    [](const best& b) { std::printf(" %.1f |", b.cycles_per_byte()); });
    }
    const std::vector<const char*> program_dirs = {"encode", "decode"};
    std::vector<std::string> names;
    for (const program& p : programs)
        names.push_back(p.name);
    print_table("cycles per byte (multiple of the floor), minimum over repetitions", "program", names,
                program_dirs, results, [&](const best& b) {
                    std::printf(" %.1f (%.2f) |", b.cycles_per_byte(), b.cycles_per_byte() / floor_cpb);
                });
    print_table("MB/s, best repetition", "program", names, program_dirs, results,
                [](const best& b) { std::printf(" %.1f |", b.mb_per_s()); });
    if (!probe_results.empty())
        print_probes();
}

// Shows nothing: for the rounds before the last.
class quiet_reporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>&) override {}
};

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    int reps = 3;
    size_t mib = 2;
    bool probes = false;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--reps=", 7) == 0)
            reps = std::max(1, std::atoi(argv[i] + 7));
        else if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--size=", 7) == 0)
            mib = static_cast<size_t>(std::max(1, std::atoi(argv[i] + 7)));
        else if (std::strcmp(argv[i], "--probes") == 0)
            probes = true;
        else
            rest.push_back(argv[i]);
    }
    int rest_argc = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_argc, rest.data());

    size_t n = mib << 20;
    // The kinds of kelvoro-compare's built-in set, from the same seed.
    data_sets.push_back({"text", samples::make(samples::kind::text, n)});
    data_sets.push_back({"binary", samples::make(samples::kind::code, n)});
    data_sets.push_back({"skewed", samples::make(samples::kind::skewed, n)});
    data_sets.push_back({"random", samples::make(samples::kind::uniform, n)});
    samples::generator divisor(5);
    floor_divisors.resize(n);
    for (uint32_t& d : floor_divisors)
        d = divisor.between(32768, 65519);

    // Measured once before the programs, so that their multiples are shown
    // as they run; the summary uses the least floor of the whole run.
    measure_floor(reps);
    register_kernels(data_sets[0].data, reps);
    register_models(reps);
    benchmark::RegisterBenchmark("floor/div32", bench_floor)
        ->Iterations(reps)->UseManualTime()->Unit(benchmark::kMillisecond);
    for (const program& p : programs)
        for (const data_set& d : data_sets) {
            benchmark::RegisterBenchmark((std::string(p.name) + "/encode/" + d.name).c_str(),
                                         bench_encode, &p, &d)
                ->Iterations(reps)->UseManualTime()->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string(p.name) + "/decode/" + d.name).c_str(),
                                         bench_decode, &p, &d)
                ->Iterations(reps)->UseManualTime()->Unit(benchmark::kMillisecond);
        }
    if (probes)
        register_probes(reps);
    quiet_reporter quiet;
    for (int r = 1; r < rounds; ++r)
        benchmark::RunSpecifiedBenchmarks(&quiet);
    benchmark::RunSpecifiedBenchmarks();
    measure_floor(reps);
    print_summary();
    benchmark::Shutdown();
    return 0;
}
