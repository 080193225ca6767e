/*
 * Turns measurements into figures and writes them out as Markdown tables, CSV, JSON and a gnuplot
 * chart. figures_of makes a row from one measurement, summarise adds up the restored rows per
 * program, and the output functions read the results without changing them. A value that cannot be
 * had travels as an empty optional from the ratio helpers through the derived figures to the
 * output, where it becomes "-", an empty field, null or a program left off the chart. Selected
 * rows are handed on as pointers into the caller's vectors, which must stay in place meanwhile.
 */
#include "tools/compare/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "driver/compressed_file.h"

namespace compare {

namespace {

using json = nlohmann::ordered_json;  // members in the order written

std::optional<double> ratio(double numerator, double denominator)
{
    // An empty file has 0 source bytes. The per-byte figures all divide here, so none of them can
    // become infinite or NaN through it.
    if (denominator == 0)
        return std::nullopt;
    return numerator / denominator;
}

// A template because the minima are integers and the medians floating point. No count, or a count
// over 0 bytes, gives nothing.
template <typename T>
std::optional<double> per_byte(const std::optional<T>& cycles, uint64_t bytes)
{
    if (!cycles)
        return std::nullopt;
    return ratio(static_cast<double>(*cycles), static_cast<double>(bytes));
}

// Takes a copy, so that sorting leaves the caller's runs in their order. The list must hold at
// least one value. For {10, 40, 20, 30} the middle pair is 20 and 30, which gives 25.
double median(std::vector<uint64_t> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    // Both middle values are converted before they are added, so the sum of two large counts
    // cannot wrap around.
    return n % 2 ? static_cast<double>(v[n / 2])
                 : (static_cast<double>(v[n / 2 - 1]) + static_cast<double>(v[n / 2])) / 2;
}

std::string fixed(std::optional<double> value, int decimals)
{
    if (!value)
        return "-";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, *value);
    return buffer;
}

std::string integer(std::optional<uint64_t> value)
{
    return value ? std::to_string(*value) : "-";
}

// A name as a table cell: no line breaks or other control characters, and
// no bar that would end the cell.
std::string cell_text(const std::string& s)
{
    // "a|b" becomes "a\|b", which is four characters wide. Bytes from 0x80 up pass through, so
    // UTF-8 names survive; without the cast they would be negative where char is signed and would
    // count as control characters.
    std::string out;
    for (char c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            out += '?';
        else if (c == '|')
            out += "\\|";
        else
            out += c;
    }
    return out;
}

// The width of a cell in characters: UTF-8 continuation bytes take no column.
size_t width_of(const std::string& s)
{
    // Continuation bytes have the form 10xxxxxx, which the mask 0xC0 reduces to 0x80. "overhead ‰"
    // has 12 bytes, two of them continuations, so its width is 10.
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

enum class align { left, right };

struct column {
    std::string title;
    align side;
};

std::string markdown(const std::vector<column>& columns,
                     const std::vector<std::vector<std::string>>& rows)
{
    // Widths and columns are indexed by a cell's position, so no row may have more cells than
    // there are columns.
    std::vector<size_t> width;
    for (const column& c : columns)
        width.push_back(std::max<size_t>(width_of(c.title), 3));
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i)
            width[i] = std::max(width[i], width_of(row[i]));
    auto line = [&](const std::vector<std::string>& cells) {
        std::string s = "|";
        for (size_t i = 0; i < cells.size(); ++i) {
            // Cannot drop below zero, because the widths were taken over the titles and all rows
            // with the same width_of. Padding by bytes instead would misalign cells with
            // multi-byte characters.
            std::string pad(width[i] - width_of(cells[i]), ' ');
            s += ' ';
            s += columns[i].side == align::left ? cells[i] + pad : pad + cells[i];
            s += " |";
        }
        return s + "\n";
    };
    std::vector<std::string> titles;
    for (const column& c : columns)
        titles.push_back(c.title);
    std::string out = line(titles);
    out += "|";
    // A cell fills its width plus a space on each side, and the rule must match that: for width 5,
    // a colon and 6 dashes make 7 characters. The colon's side tells Markdown the alignment.
    for (size_t i = 0; i < columns.size(); ++i)
        out += columns[i].side == align::left ? ":" + std::string(width[i] + 1, '-') + "|"
                                              : std::string(width[i] + 1, '-') + ":|";
    out += "\n";
    for (const auto& row : rows)
        out += line(row);
    return out;
}

// The figures that the per-file and the corpus tables share.
std::vector<std::string> measured_cells(const figures& f)
{
    // The source size and the H0 figures do not depend on the compressed size, so they still
    // appear for a failed encoding, while the figures that need that size come out as "-".
    return {std::to_string(f.source_bytes),
            integer(f.compressed_bytes),
            fixed(f.bits_per_byte(), 3),
            fixed(f.h0_bits_per_byte(), 3),
            fixed(f.bound_bytes(), 1),
            fixed(f.overhead_percent(), 2),
            fixed(f.model_bits_per_byte(), 3),
            fixed(f.coder_overhead_bytes(), 1),
            fixed(f.coder_overhead_permille(), 2),
            fixed(f.encode_cycles_per_byte(), 2),
            fixed(f.decode_cycles_per_byte(), 2)};
}

// The headings must match measured_cells in number and order, since nothing else ties a value to
// its title. The "over H0" column compares with the entropy bound; the two overhead columns
// compare with the model's own cost.
const std::vector<column> measured_columns = {
    {"source B", align::right},     {"compressed B", align::right}, {"bits/B", align::right},
    {"H0 bits/B", align::right},    {"H0 bound B", align::right},   {"over H0 %", align::right},
    {"model bits/B", align::right}, {"overhead B", align::right},   {"overhead ‰", align::right},
    {"enc c/B", align::right},      {"dec c/B", align::right}};

std::string per_file_table(const std::vector<const figures*>& rows)
{
    std::vector<column> columns = {{"file", align::left}, {"program", align::left}};
    columns.insert(columns.end(), measured_columns.begin(), measured_columns.end());
    columns.push_back({"round trip", align::left});
    std::vector<std::vector<std::string>> cells;
    for (const figures* f : rows) {
        std::vector<std::string> row = {cell_text(f->file), cell_text(f->program.name)};
        // The temporary vector lives until the loop ends, so its strings can be moved out rather
        // than copied.
        for (std::string& c : measured_cells(*f))
            row.push_back(std::move(c));
        row.push_back(f->round_trip);
        cells.push_back(std::move(row));
    }
    return markdown(columns, cells);
}

std::string corpus_table(const std::vector<const figures*>& summary)
{
    // There is no round trip column here: summarise adds up only restored files, and the files
    // column tells how many those were.
    std::vector<column> columns = {{"program", align::left}, {"files", align::right}};
    columns.insert(columns.end(), measured_columns.begin(), measured_columns.end());
    std::vector<std::vector<std::string>> cells;
    for (const figures* f : summary) {
        std::vector<std::string> row = {cell_text(f->program.name), std::to_string(f->files)};
        for (std::string& c : measured_cells(*f))
            row.push_back(std::move(c));
        cells.push_back(std::move(row));
    }
    return markdown(columns, cells);
}

std::vector<const figures*> select(const std::vector<figures>& all, bool reference)
{
    // Keeps the order of the input. The pointers refer to elements of `all`, so they are valid
    // only while that vector exists and does not grow.
    std::vector<const figures*> chosen;
    for (const figures& f : all)
        if (f.program.reference == reference)
            chosen.push_back(&f);
    return chosen;
}

// The suite's models and coders in the order they first appear.
struct grid_axes {
    std::vector<std::string> models, coders;
};

grid_axes axes_of(const std::vector<figures>& lines)
{
    grid_axes a;
    for (const figures& f : lines) {
        // Reference programs carry empty model and coder names, which would add a blank row and a
        // blank column to the grids.
        if (f.program.reference)
            continue;
        if (std::find(a.models.begin(), a.models.end(), f.program.model) == a.models.end())
            a.models.push_back(f.program.model);
        if (std::find(a.coders.begin(), a.coders.end(), f.program.coder) == a.coders.end())
            a.coders.push_back(f.program.coder);
    }
    return a;
}

// The model's own cost over the whole corpus in bits per byte: each file
// once, whichever program of the model it was measured with.
std::optional<double> model_cost_per_byte(const std::vector<figures>& rows, const std::string& model)
{
    std::vector<std::string> seen;
    double bits = 0;
    uint64_t bytes = 0;
    for (const figures& f : rows) {
        // Rows without a cost are skipped before the file is marked as seen, so a later row of the
        // same file can still supply it. Counting a file once per program would weight it by the
        // number of coders it was measured with.
        if (f.program.reference || f.program.model != model || !f.model_bits ||
            std::find(seen.begin(), seen.end(), f.file) != seen.end())
            continue;
        seen.push_back(f.file);
        bits += *f.model_bits;
        bytes += f.source_bytes;
    }
    return ratio(bits, static_cast<double>(bytes));
}

// One grid: a row per model, a column per coder, "-" where the build has no
// such program or it restored nothing.
std::string grid(const grid_axes& axes, const std::vector<figures>& summary,
                 std::string (*cell)(const figures&), const std::vector<figures>* rows_for_cost)
{
    std::vector<column> columns = {{"model", align::left}};
    for (const std::string& c : axes.coders)
        columns.push_back({c, align::right});
    // The heading here and the cell in the row loop depend on the same test, which keeps the rows
    // as long as the list of columns.
    if (rows_for_cost)
        columns.push_back({"model cost", align::right});
    std::vector<std::vector<std::string>> cells;
    for (const std::string& m : axes.models) {
        std::vector<std::string> row = {cell_text(m)};
        for (const std::string& c : axes.coders) {
            auto f = std::find_if(summary.begin(), summary.end(), [&](const figures& s) {
                return !s.program.reference && s.program.model == m && s.program.coder == c;
            });
            // A pair that is absent from the summary gets its "-" here; for a program that
            // restored nothing, the cell function finds empty figures and returns "-" itself.
            row.push_back(f == summary.end() ? "-" : cell(*f));
        }
        if (rows_for_cost)
            row.push_back(fixed(model_cost_per_byte(*rows_for_cost, m), 3));
        cells.push_back(std::move(row));
    }
    return markdown(columns, cells);
}

std::string grids(const std::vector<figures>& rows, const std::vector<figures>& summary)
{
    grid_axes axes = axes_of(summary);
    // With reference programs alone there are no axes, and the grids with their headings are left
    // out altogether.
    if (axes.models.empty())
        return "";
    // These lambdas capture nothing, so the unary plus below can turn each into the plain function
    // pointer that grid takes.
    auto bits = [](const figures& f) { return fixed(f.bits_per_byte(), 3); };
    auto overhead = [](const figures& f) {
        // Gives a single "-" rather than "- (-)" when there is no overhead. A model cost of 0 bits
        // still has an overhead in bytes but no per mille, and prints as "12.0 (-)".
        if (!f.coder_overhead_bytes())
            return std::string("-");
        return fixed(f.coder_overhead_bytes(), 1) + " (" + fixed(f.coder_overhead_permille(), 2) + ")";
    };
    auto encode = [](const figures& f) { return fixed(f.encode_cycles_per_byte(), 2); };
    auto decode = [](const figures& f) { return fixed(f.decode_cycles_per_byte(), 2); };
    return "\nWhole corpus, model against coder: bits per byte (model cost: the model's own "
           "ideal bits per byte):\n\n" +
           grid(axes, summary, +bits, &rows) +
           "\nWhole corpus, model against coder: coder overhead over the model's cost, bytes "
           "(per mille):\n\n" +
           grid(axes, summary, +overhead, nullptr) +
           "\nWhole corpus, model against coder: encode cycles per byte:\n\n" +
           grid(axes, summary, +encode, nullptr) +
           "\nWhole corpus, model against coder: decode cycles per byte:\n\n" +
           grid(axes, summary, +decode, nullptr);
}

std::string csv_field(const std::string& s)
{
    // Only fields with a comma, a quote or a line break need quoting. Inside quotes each quote is
    // doubled: a,"b" is written as "a,""b""".
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string number(std::optional<double> value, int decimals = 6)
{
    // A missing value is an empty field here, not the "-" of the tables, so that a numeric column
    // holds nothing but numbers.
    return value ? fixed(value, decimals) : "";
}

// Missing values become null. The two overloads keep cycle and byte counts as JSON integers
// instead of passing them through a double.
json json_value(std::optional<double> v) { return v ? json(*v) : json(nullptr); }
json json_value(std::optional<uint64_t> v) { return v ? json(*v) : json(nullptr); }

std::string gnuplot_string(const std::string& s)
{
    // Quotes and backslashes are special inside gnuplot's double quotes and get a backslash in
    // front. Control characters become spaces, so that a line break in a name cannot split the
    // command.
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    return out + "\"";
}

}  // namespace

std::optional<double> figures::bits_per_byte() const
{
    if (!compressed_bytes)
        return std::nullopt;
    // The size is that of the whole file, header included: 250 bytes from a source of 1000 give 2
    // bits per byte.
    return ratio(8.0 * static_cast<double>(*compressed_bytes), static_cast<double>(source_bytes));
}

std::optional<double> figures::h0_bits_per_byte() const
{
    return ratio(bound_bits, static_cast<double>(source_bytes));
}

std::optional<double> figures::overhead_percent() const
{
    if (!compressed_bytes)
        return std::nullopt;
    // A file of one repeated byte value (or none) has a bound of 0 bits, and
    // no finite overhead over it.
    if (bound_bits <= 0)
        return std::nullopt;
    // With 110 compressed bytes and a bound of 800 bits this is 100 * (880 - 800) / 800, or 10
    // percent. The header counts as overhead here, unlike in coder_overhead_bytes.
    return 100.0 * (8.0 * static_cast<double>(*compressed_bytes) - bound_bits) / bound_bits;
}

std::optional<double> figures::model_bits_per_byte() const
{
    if (!model_bits)
        return std::nullopt;
    return ratio(*model_bits, static_cast<double>(source_bytes));
}

std::optional<double> figures::coder_overhead_bytes() const
{
    if (!compressed_bytes || !model_bits)
        return std::nullopt;
    // A total over several files contains one header for each. With 4-byte headers, 3 files of
    // 10012 bytes together and a model cost of 79200 bits, this is 10012 - 12 - 9900 = 100 bytes.
    // The terms are doubles, so the difference may be fractional or negative without wrapping.
    return static_cast<double>(*compressed_bytes) - static_cast<double>(compressed_file::header_size * files) -
           *model_bits / 8;
}

std::optional<double> figures::coder_overhead_permille() const
{
    std::optional<double> overhead = coder_overhead_bytes();
    // An overhead exists only when model_bits does, so model_bits can be read here without a test
    // of its own. A cost of 0 bits has no relative overhead.
    if (!overhead || *model_bits <= 0)
        return std::nullopt;
    // The factor 8 brings the overhead to bits: 100 bytes over 79200 bits are 800000 / 79200,
    // about 10.1 per mille.
    return 1000.0 * 8 * *overhead / *model_bits;
}

std::optional<double> figures::encode_cycles_per_byte() const { return per_byte(encode_min, source_bytes); }
std::optional<double> figures::decode_cycles_per_byte() const { return per_byte(decode_min, source_bytes); }
std::optional<double> figures::encode_median_per_byte() const { return per_byte(encode_median, source_bytes); }
std::optional<double> figures::decode_median_per_byte() const { return per_byte(decode_median, source_bytes); }

figures figures_of(const measurement& m, const program_info& program, std::optional<double> model_bits)
{
    figures f;
    f.file = m.file;
    f.program = program;
    // More than a label: summarise compares this text with "ok" to decide which rows count, so the
    // two must change together.
    f.round_trip = m.result == check::ok ? "ok" : m.result == check::mismatch ? "MISMATCH" : "FAILED";
    f.files = 1;
    f.source_bytes = m.source_bytes;
    f.bound_bits = m.bound_bits;
    // A cost passed in for a reference program is dropped, because its model is not the suite's
    // and the overhead would compare unrelated things.
    f.model_bits = program.reference ? std::nullopt : model_bits;
    // An encoded measurement must hold at least one encode time, since the minimum and the median
    // are both read without a test for an empty list. The same goes for the decode times of a good
    // round trip.
    if (m.encoded) {
        f.compressed_bytes = m.compressed_bytes;
        f.encode_min = *std::min_element(m.encode_cycles.begin(), m.encode_cycles.end());
        f.encode_median = median(m.encode_cycles);
    }
    if (m.result == check::ok) {
        f.decode_min = *std::min_element(m.decode_cycles.begin(), m.decode_cycles.end());
        f.decode_median = median(m.decode_cycles);
    }
    return f;
}

std::vector<figures> summarise(const std::vector<figures>& rows,
                               const std::vector<program_info>& programs)
{
    std::vector<figures> summary;
    for (const program_info& program : programs) {
        figures s;
        s.program = program;
        // The optionals start at zero so that the loop can add to them; they are emptied again
        // below if no file counts.
        s.compressed_bytes = 0;
        s.encode_min = s.decode_min = 0;
        s.encode_median = s.decode_median = 0.0;
        bool costed = !program.reference;
        double model_bits = 0;
        for (const figures& f : rows) {
            // A file counts in all the sums or in none, so sizes, costs and cycles cover the same
            // files. The dereferences below rely on an "ok" row having its compressed size and all
            // its cycle figures.
            if (f.program.name != program.name || f.round_trip != "ok")
                continue;
            ++s.files;
            // Summing bytes and cycles separately weights the speed by size: 1000 cycles for 100
            // bytes and 1800 for 900 give 2800 / 1000 = 2.8 cycles per byte, not the mean of 10
            // and 2.
            s.source_bytes += f.source_bytes;
            *s.compressed_bytes += *f.compressed_bytes;
            s.bound_bits += f.bound_bits;
            // One file without a cost leaves the whole program without one. A partial cost set
            // against the full compressed size would show the missing part as coder overhead.
            costed = costed && f.model_bits;
            model_bits += f.model_bits.value_or(0);
            *s.encode_min += *f.encode_min;
            *s.decode_min += *f.decode_min;
            *s.encode_median += *f.encode_median;
            *s.decode_median += *f.decode_median;
        }
        if (costed && s.files > 0)
            s.model_bits = model_bits;
        // Without this, a program that restored nothing would be reported with a size and times of
        // 0 instead of no value.
        if (s.files == 0) {
            s.compressed_bytes.reset();
            s.encode_min.reset();
            s.decode_min.reset();
            s.encode_median.reset();
            s.decode_median.reset();
        }
        summary.push_back(s);
    }
    return summary;
}

std::string table_text(const report_context& context, const std::vector<figures>& rows,
                       const std::vector<figures>& summary)
{
    std::string runs = std::to_string(context.runs) + (context.runs == 1 ? " run" : " runs");
    std::string machine = context.machine.description();
    std::string out = machine.empty() ? "" : "Machine: " + cell_text(machine) + "\n\n";
    out += "Per file and program, on " + context.corpus + " (cycles: minimum of " + runs +
           " each way; model bits/B: the model's own ideal cost; overhead: what the coder adds "
           "to it):\n\n" +
           per_file_table(select(rows, false));
    // The section and its heading appear only when there are reference rows to show.
    if (std::vector<const figures*> reference = select(rows, true); !reference.empty())
        out += "\nReference coders, per file (no model cost: their models are not the suite's):\n\n" +
               per_file_table(reference);
    out += "\nWhole corpus, per program (sizes summed over the files it restored; cycles per "
           "byte weighted by size):\n\n" +
           corpus_table(select(summary, false));
    if (std::vector<const figures*> reference = select(summary, true); !reference.empty())
        out += "\nReference coders, whole corpus:\n\n" + corpus_table(reference);
    return out + grids(rows, summary);
}

std::string csv_text(const report_context& context, const std::vector<figures>& rows,
                     const std::vector<figures>& summary)
{
    std::string out =
        "scope,file,program,model,coder,reference,round_trip,files,source_bytes,"
        "compressed_bytes,bits_per_byte,h0_bits_per_byte,entropy_bound_bytes,overhead_percent,"
        "model_bits,model_bits_per_byte,coder_overhead_bytes,coder_overhead_permille,"
        "encode_cycles_min,encode_cycles_median,decode_cycles_min,decode_cycles_median,"
        "encode_cycles_per_byte_min,encode_cycles_per_byte_median,"
        "decode_cycles_per_byte_min,decode_cycles_per_byte_median,machine\n";
    // The same for every line, so it is quoted once.
    std::string machine = csv_field(context.machine.description());
    // The fields must follow the header above in number and order, 27 of each. A new column has to
    // go into both at the same place.
    auto line = [&](const char* scope, const figures& f) {
        auto compressed = f.compressed_bytes ? std::to_string(*f.compressed_bytes) : "";
        auto cycles = [](std::optional<uint64_t> v) { return v ? std::to_string(*v) : ""; };
        out += std::string(scope) + "," + csv_field(f.file) + "," + csv_field(f.program.name) + "," +
               csv_field(f.program.model) + "," + csv_field(f.program.coder) + "," +
               (f.program.reference ? "true" : "false") + "," + f.round_trip + "," +
               std::to_string(f.files) + "," + std::to_string(f.source_bytes) + "," + compressed +
               "," + number(f.bits_per_byte()) + "," + number(f.h0_bits_per_byte()) + "," +
               number(f.bound_bytes(), 3) + "," + number(f.overhead_percent()) + "," +
               number(f.model_bits, 3) + "," + number(f.model_bits_per_byte()) + "," +
               number(f.coder_overhead_bytes(), 3) + "," + number(f.coder_overhead_permille()) +
               "," + cycles(f.encode_min) + "," + number(f.encode_median, 1) + "," +
               cycles(f.decode_min) + "," + number(f.decode_median, 1) + "," +
               number(f.encode_cycles_per_byte()) + "," + number(f.encode_median_per_byte()) +
               "," + number(f.decode_cycles_per_byte()) + "," +
               number(f.decode_median_per_byte()) + "," + machine + "\n";
    };
    for (const figures& f : rows)
        line("file", f);
    for (const figures& f : summary)
        line("corpus", f);
    return out;
}

std::string json_text(const report_context& context, const std::vector<figures>& rows,
                      const std::vector<figures>& summary)
{
    auto object = [](const figures& f, bool corpus) {
        json o;
        // A row names its file and its round trip; a total has neither and gives the number of
        // files it sums over instead.
        if (!corpus)
            o["file"] = f.file;
        o["program"] = f.program.name;
        // Reference programs have empty names here, which are written as null so that a reader
        // does not take them for a model or coder called "".
        o["model"] = f.program.reference ? json(nullptr) : json(f.program.model);
        o["coder"] = f.program.reference ? json(nullptr) : json(f.program.coder);
        o["reference"] = f.program.reference;
        if (f.program.reference)
            o["label"] = f.program.label;
        if (!corpus)
            o["round_trip"] = f.round_trip;
        else
            o["files"] = f.files;
        o["source_bytes"] = f.source_bytes;
        o["compressed_bytes"] = json_value(f.compressed_bytes);
        o["bits_per_byte"] = json_value(f.bits_per_byte());
        o["h0_bits_per_byte"] = json_value(f.h0_bits_per_byte());
        o["entropy_bound_bytes"] = f.bound_bytes();
        o["overhead_percent"] = json_value(f.overhead_percent());
        o["model_bits"] = json_value(f.model_bits);
        o["model_bits_per_byte"] = json_value(f.model_bits_per_byte());
        o["coder_overhead_bytes"] = json_value(f.coder_overhead_bytes());
        o["coder_overhead_permille"] = json_value(f.coder_overhead_permille());
        // The library reads a braced list of pairs that each start with a string as an object, so
        // this gives {"min": ..., "median": ...}. Either value may be null.
        o["encode_cycles"] = {{"min", json_value(f.encode_min)}, {"median", json_value(f.encode_median)}};
        o["decode_cycles"] = {{"min", json_value(f.decode_min)}, {"median", json_value(f.decode_median)}};
        o["encode_cycles_per_byte"] = {{"min", json_value(f.encode_cycles_per_byte())},
                                       {"median", json_value(f.encode_median_per_byte())}};
        o["decode_cycles_per_byte"] = {{"min", json_value(f.decode_cycles_per_byte())},
                                       {"median", json_value(f.decode_median_per_byte())}};
        return o;
    };
    const machine_info& m = context.machine;
    json doc;
    doc["corpus"] = context.corpus;
    doc["machine"] = m.description();
    doc["cpu"] = {{"model_name", m.model_name},
                  {"family", m.family ? json(*m.family) : json(nullptr)},
                  {"model", m.model ? json(*m.model) : json(nullptr)}};
    doc["runs"] = context.runs;
    // Set explicitly, so that an empty list is written as [] and not as null.
    doc["results"] = json::array();
    for (const figures& f : rows)
        doc["results"].push_back(object(f, false));
    doc["corpus_totals"] = json::array();
    for (const figures& f : summary)
        doc["corpus_totals"].push_back(object(f, true));
    // Names that are not UTF-8 (file names are bytes) come out with U+FFFD.
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

namespace {

// The programs that the chart shows: those with a size and both speeds.
std::vector<const figures*> charted(const std::vector<figures>& summary)
{
    // A program without a restored file, or whose files are all empty, lacks these figures and is
    // left out. chart_data and chart_script both select through this function, which is what makes
    // their block numbers agree.
    std::vector<const figures*> shown;
    for (const figures& f : summary)
        if (f.bits_per_byte() && f.encode_cycles_per_byte() && f.decode_cycles_per_byte())
            shown.push_back(&f);
    return shown;
}

// Colours told apart also by readers with the common colour blindnesses:
// the models' first, then the reference programs'.
const char* const palette[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00",
                               "#56B4E9", "#000000", "#F0E442", "#7F7F7F", "#8C564B"};

// gnuplot point types, filled for the encode point and open for the
// decode point: circle, square, upward and downward triangle, diamond for
// the coders; the pentagon is the reference programs'.
struct marker {
    int filled, open;
};
// Each pair holds the filled and the open form of one shape, so a program's two points are
// recognisable as belonging together.
const marker coder_markers[] = {{7, 6}, {5, 4}, {9, 8}, {11, 10}, {13, 12}};
const marker reference_marker = {15, 14};

// Returns the name's position and appends it first if it is new, so numbers follow the order of
// first use: "a", "b", "a" give 0, 1, 0. The caller's list is changed.
size_t index_of(std::vector<std::string>& seen, const std::string& name)
{
    auto at = std::find(seen.begin(), seen.end(), name);
    if (at != seen.end())
        return static_cast<size_t>(at - seen.begin());
    seen.push_back(name);
    return seen.size() - 1;
}

}  // namespace

std::string chart_data(const std::vector<figures>& summary)
{
    // One block per program, so that the script can pick each by its index.
    std::string out;
    // Columns are name, size, encode speed and decode speed. The first line break ends the record
    // and the next two make the two blank lines by which gnuplot separates indexed blocks. The
    // values are present, because charted has checked them.
    for (const figures* f : charted(summary))
        out += gnuplot_string(f->program.name) + " " + fixed(f->bits_per_byte(), 6) + " " +
               fixed(f->encode_cycles_per_byte(), 6) + " " + fixed(f->decode_cycles_per_byte(), 6) +
               "\n\n\n";
    return out;
}

std::string chart_script(const report_context& context, const std::vector<figures>& summary,
                         const std::string& data_file, const std::string& output_file, bool png)
{
    std::string data = gnuplot_string(data_file);
    std::string runs = std::to_string(context.runs) + (context.runs == 1 ? " run" : " runs");
    std::string s;
    // With noenhanced, gnuplot prints names such as "o0c_v0" as they are instead of setting what
    // follows the underscore as a subscript.
    s += png ? "set terminal pngcairo size 1200,800 noenhanced font \"Sans,12\" background rgb \"white\"\n"
             : "set terminal svg size 1200,800 dynamic noenhanced font \"Sans,12\" background rgb \"white\"\n";
    s += "set output " + gnuplot_string(output_file) + "\n";
    std::string title = "KELVORO: size against speed on " + context.corpus;
    if (std::string machine = context.machine.description(); !machine.empty())
        title += " (" + machine + ")";
    s += "set title " + gnuplot_string(title) + "\n";
    s += "set xlabel " + gnuplot_string("cycles per byte (minimum of " + runs + ", weighted by size)") + "\n";
    s += "set ylabel \"bits per byte (compressed file, header included)\"\n";
    s += "set grid\n";
    s += "set key outside right top box\n";
    s += "set xrange [0:*]\n";
    // The order is left, right, top, bottom. The left offset stays 0 so that the x axis still
    // begins at zero.
    s += "set offsets 0, graph 0.05, graph 0.1, graph 0.1\n";
    // Per program: the encode point (filled), the decode point (open) at the
    // same size, and a dotted line between them.
    std::vector<const figures*> shown = charted(summary);
    // All models are numbered before anything is drawn, so that models.size() is final when the
    // reference colours are placed after them. Numbering them while plotting could give a
    // reference program the colour of a later model.
    std::vector<std::string> models, coders, references;
    for (const figures* f : shown)
        if (!f->program.reference) {
            index_of(models, f->program.model);
            index_of(coders, f->program.coder);
        }
    std::string plot;
    for (size_t i = 0; i < shown.size(); ++i) {
        const program_info& p = shown[i]->program;
        // With three models, the first reference program gets colour index 3 and the next one 4.
        size_t colour_index = p.reference ? models.size() + index_of(references, p.name)
                                          : index_of(models, p.model);
        // The shape stands for the coder and the colour for the model. A sixth coder starts again
        // at the first shape.
        marker m = p.reference ? reference_marker
                               : coder_markers[index_of(coders, p.coder) % std::size(coder_markers)];
        // Colours repeat in the same way once models and reference programs together exceed the
        // palette.
        std::string colour = std::string("lc rgb \"") + palette[colour_index % std::size(palette)] + "\"";
        // Position i in `shown` is also the number of the program's block in the data file,
        // because chart_data writes the blocks in the same order.
        std::string block = data + " index " + std::to_string(i);
        // Draws from the encode point by the difference of the speeds along x and 0 along y, so
        // the line is level. It comes first, so that the points lie on top of it.
        plot += block + " using 3:2:($4-$3):(0) with vectors nohead dashtype 3 " + colour + " notitle, \\\n     ";
        // Only the encode point carries a title, which gives each program one entry in the key
        // rather than three.
        plot += block + " using 3:2 with points pt " + std::to_string(m.filled) + " ps 1.8 " + colour +
                " title " + gnuplot_string(p.name) + ", \\\n     ";
        plot += block + " using 4:2 with points pt " + std::to_string(m.open) + " ps 1.8 " + colour +
                " notitle, \\\n     ";
    }
    // These entries draw no data and only explain the two point styles. Every entry before them
    // ends in a comma and a continued line, so the plot command needs them to close its list.
    plot += "keyentry with points pt 7 ps 1.8 lc rgb \"gray40\" title \"encode (filled)\", \\\n     ";
    plot += "keyentry with points pt 6 ps 1.8 lc rgb \"gray40\" title \"decode (open)\"\n";
    s += "plot " + plot;
    return s;
}

}  // namespace compare
