// The figures of a comparison and the forms they are written in: aligned
// tables that read as Markdown, CSV, JSON, and the gnuplot script and data
// of the chart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/compare/machine.h"
#include "tools/compare/measure.h"
#include "tools/compare/programs.h"

namespace compare {

// One line of figures: a (file, program) pair, or a program over the whole
// corpus (then `file` is empty and the sums run over the files it restored).
struct figures {
    std::string file;
    program_info program;
    std::string round_trip;  // "ok", "MISMATCH" or "FAILED"; empty for a corpus line
    uint64_t files = 0;
    uint64_t source_bytes = 0;
    std::optional<uint64_t> compressed_bytes;
    double bound_bits = 0;
    std::optional<double> model_bits;  // the model's own cost; none for a reference program
    // Cycles: the minimum and the median over the runs (summed over the files
    // for a corpus line); absent when the runs did not all succeed.
    std::optional<uint64_t> encode_min, decode_min;
    std::optional<double> encode_median, decode_median;

    std::optional<double> bits_per_byte() const;
    std::optional<double> h0_bits_per_byte() const;
    double bound_bytes() const { return bound_bits / 8; }
    // How far the compressed file lies above the order-0 bound, in percent of it.
    std::optional<double> overhead_percent() const;
    std::optional<double> model_bits_per_byte() const;
    // What the coder adds to the model's cost: the compressed size less the
    // headers and the model's cost, in bytes and in per mille of that cost.
    std::optional<double> coder_overhead_bytes() const;
    std::optional<double> coder_overhead_permille() const;
    std::optional<double> encode_cycles_per_byte() const;
    std::optional<double> decode_cycles_per_byte() const;
    std::optional<double> encode_median_per_byte() const;
    std::optional<double> decode_median_per_byte() const;
};

// The figures of one measurement; `model_bits` is the cost of the program's
// model on the file, none for a reference program.
figures figures_of(const measurement& m, const program_info& program,
                   std::optional<double> model_bits);

// One corpus line per program, in the order of `programs`.
std::vector<figures> summarise(const std::vector<figures>& rows,
                               const std::vector<program_info>& programs);

struct report_context {
    std::string corpus;    // e.g. "the default sample set"
    machine_info machine;  // the processor; its name may be empty
    int runs = 0;
};

// The tables: per file and program, per program over the corpus (the
// reference coders in tables of their own after the suite's), then the
// suite's corpus figures as grids of model against coder.
std::string table_text(const report_context& context, const std::vector<figures>& rows,
                       const std::vector<figures>& summary);
std::string csv_text(const report_context& context, const std::vector<figures>& rows,
                     const std::vector<figures>& summary);
std::string json_text(const report_context& context, const std::vector<figures>& rows,
                      const std::vector<figures>& summary);

// The chart: bits per byte against cycles per byte, an encode and a decode
// point per program of `summary` that has both. A model has its colour and
// a coder its marker shape; the reference programs share a marker of their
// own, each in a colour of its own. Empty data when no program has both.
std::string chart_data(const std::vector<figures>& summary);
// A gnuplot script that reads `data_file` (made by chart_data from the same
// `summary`) and writes `output_file`, both plain names in gnuplot's working
// directory; `png` picks pngcairo over svg.
std::string chart_script(const report_context& context, const std::vector<figures>& summary,
                         const std::string& data_file, const std::string& output_file, bool png);

}  // namespace compare
