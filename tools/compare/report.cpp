#include "tools/compare/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace compare {

namespace {

std::optional<double> ratio(double numerator, double denominator)
{
    if (denominator == 0)
        return std::nullopt;
    return numerator / denominator;
}

template <typename T>
std::optional<double> per_byte(const std::optional<T>& cycles, uint64_t bytes)
{
    if (!cycles)
        return std::nullopt;
    return ratio(static_cast<double>(*cycles), static_cast<double>(bytes));
}

double median(std::vector<uint64_t> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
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

enum class align { left, right };

struct column {
    std::string title;
    align side;
};

std::string markdown(const std::vector<column>& columns,
                     const std::vector<std::vector<std::string>>& rows)
{
    std::vector<size_t> width;
    for (const column& c : columns)
        width.push_back(std::max<size_t>(c.title.size(), 3));
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i)
            width[i] = std::max(width[i], row[i].size());
    auto line = [&](const std::vector<std::string>& cells) {
        std::string s = "|";
        for (size_t i = 0; i < cells.size(); ++i) {
            std::string pad(width[i] - cells[i].size(), ' ');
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
    for (size_t i = 0; i < columns.size(); ++i)
        out += columns[i].side == align::left ? ":" + std::string(width[i] + 1, '-') + "|"
                                              : std::string(width[i] + 1, '-') + ":|";
    out += "\n";
    for (const auto& row : rows)
        out += line(row);
    return out;
}

// The figures that the table, the CSV and the JSON share, in one place.
std::vector<std::string> measured_cells(const figures& f)
{
    return {std::to_string(f.source_bytes),
            integer(f.compressed_bytes),
            fixed(f.bits_per_byte(), 3),
            fixed(f.h0_bits_per_byte(), 3),
            fixed(f.bound_bytes(), 1),
            fixed(f.overhead_percent(), 2),
            fixed(f.encode_cycles_per_byte(), 2),
            fixed(f.decode_cycles_per_byte(), 2)};
}

const std::vector<column> measured_columns = {
    {"source B", align::right}, {"compressed B", align::right}, {"bits/B", align::right},
    {"H0 bits/B", align::right}, {"H0 bound B", align::right},  {"over H0 %", align::right},
    {"enc c/B", align::right},  {"dec c/B", align::right}};

std::string csv_field(const std::string& s)
{
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string number(std::optional<double> value, int decimals = 6)
{
    return value ? fixed(value, decimals) : "";
}

std::string json_number(std::optional<double> value, int decimals = 6)
{
    return value ? fixed(value, decimals) : "null";
}

std::string json_integer(std::optional<uint64_t> value)
{
    return value ? std::to_string(*value) : "null";
}

// A JSON string; bytes that are not valid UTF-8 become U+FFFD.
std::string json_string(const std::string& s)
{
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
            bool valid = length > 0 && i + length <= s.size();
            for (size_t k = 1; valid && k < length; ++k)
                valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
            if (valid && length == 3) {
                auto c1 = static_cast<unsigned char>(s[i + 1]);
                valid = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
            }
            if (valid && length == 4) {
                auto c1 = static_cast<unsigned char>(s[i + 1]);
                valid = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
            }
            if (valid) {
                out.append(s, i, length);
                i += length;
            } else {
                out += "\\ufffd";
                ++i;
            }
        }
    }
    return out + "\"";
}

std::string gnuplot_string(const std::string& s)
{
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
    return 100.0 * (8.0 * static_cast<double>(*compressed_bytes) - bound_bits) / bound_bits;
}

std::optional<double> figures::encode_cycles_per_byte() const { return per_byte(encode_min, source_bytes); }
std::optional<double> figures::decode_cycles_per_byte() const { return per_byte(decode_min, source_bytes); }
std::optional<double> figures::encode_median_per_byte() const { return per_byte(encode_median, source_bytes); }
std::optional<double> figures::decode_median_per_byte() const { return per_byte(decode_median, source_bytes); }

figures figures_of(const measurement& m)
{
    figures f;
    f.file = m.file;
    f.program = m.program;
    f.round_trip = m.result == check::ok ? "ok" : m.result == check::mismatch ? "MISMATCH" : "FAILED";
    f.files = 1;
    f.source_bytes = m.source_bytes;
    f.bound_bits = m.bound_bits;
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
                               const std::vector<std::string>& programs)
{
    std::vector<figures> summary;
    for (const std::string& program : programs) {
        figures s;
        s.program = program;
        s.compressed_bytes = 0;
        s.encode_min = s.decode_min = 0;
        s.encode_median = s.decode_median = 0.0;
        for (const figures& f : rows) {
            if (f.program != program || f.round_trip != "ok")
                continue;
            ++s.files;
            s.source_bytes += f.source_bytes;
            *s.compressed_bytes += *f.compressed_bytes;
            s.bound_bits += f.bound_bits;
            *s.encode_min += *f.encode_min;
            *s.decode_min += *f.decode_min;
            *s.encode_median += *f.encode_median;
            *s.decode_median += *f.decode_median;
        }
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
    std::vector<column> per_file = {{"file", align::left}, {"program", align::left}};
    per_file.insert(per_file.end(), measured_columns.begin(), measured_columns.end());
    per_file.push_back({"round trip", align::left});
    std::vector<std::vector<std::string>> cells;
    for (const figures& f : rows) {
        std::vector<std::string> row = {cell_text(f.file), cell_text(f.program)};
        for (std::string& c : measured_cells(f))
            row.push_back(std::move(c));
        row.push_back(f.round_trip);
        cells.push_back(std::move(row));
    }

    std::vector<column> corpus = {{"program", align::left}, {"files", align::right}};
    corpus.insert(corpus.end(), measured_columns.begin(), measured_columns.end());
    std::vector<std::vector<std::string>> corpus_cells;
    for (const figures& f : summary) {
        std::vector<std::string> row = {cell_text(f.program), std::to_string(f.files)};
        for (std::string& c : measured_cells(f))
            row.push_back(std::move(c));
        corpus_cells.push_back(std::move(row));
    }

    std::string runs = std::to_string(context.runs) + (context.runs == 1 ? " run" : " runs");
    std::string machine = context.machine.empty() ? "" : "Machine: " + cell_text(context.machine) + "\n\n";
    return machine + "Per file and program, on " + context.corpus + " (cycles: minimum of " + runs +
           " each way):\n\n" + markdown(per_file, cells) +
           "\nWhole corpus, per program (sizes summed over the files it restored; cycles per "
           "byte weighted by size):\n\n" +
           markdown(corpus, corpus_cells);
}

std::string csv_text(const std::vector<figures>& rows, const std::vector<figures>& summary)
{
    std::string out =
        "scope,file,program,round_trip,files,source_bytes,compressed_bytes,bits_per_byte,"
        "h0_bits_per_byte,entropy_bound_bytes,overhead_percent,encode_cycles_min,"
        "encode_cycles_median,decode_cycles_min,decode_cycles_median,"
        "encode_cycles_per_byte_min,encode_cycles_per_byte_median,"
        "decode_cycles_per_byte_min,decode_cycles_per_byte_median\n";
    auto line = [&](const char* scope, const figures& f) {
        auto compressed = f.compressed_bytes ? std::to_string(*f.compressed_bytes) : "";
        auto cycles = [](std::optional<uint64_t> v) { return v ? std::to_string(*v) : ""; };
        out += std::string(scope) + "," + csv_field(f.file) + "," + csv_field(f.program) + "," +
               f.round_trip + "," + std::to_string(f.files) + "," +
               std::to_string(f.source_bytes) + "," + compressed + "," +
               number(f.bits_per_byte()) + "," + number(f.h0_bits_per_byte()) + "," +
               number(f.bound_bytes(), 3) + "," + number(f.overhead_percent()) + "," +
               cycles(f.encode_min) + "," + number(f.encode_median, 1) + "," +
               cycles(f.decode_min) + "," + number(f.decode_median, 1) + "," +
               number(f.encode_cycles_per_byte()) + "," + number(f.encode_median_per_byte()) +
               "," + number(f.decode_cycles_per_byte()) + "," +
               number(f.decode_median_per_byte()) + "\n";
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
        std::string o = "{";
        if (!corpus)
            o += "\"file\": " + json_string(f.file) + ", ";
        o += "\"program\": " + json_string(f.program) + ", ";
        if (!corpus)
            o += "\"round_trip\": " + json_string(f.round_trip) + ", ";
        else
            o += "\"files\": " + std::to_string(f.files) + ", ";
        o += "\"source_bytes\": " + std::to_string(f.source_bytes) +
             ", \"compressed_bytes\": " + json_integer(f.compressed_bytes) +
             ", \"bits_per_byte\": " + json_number(f.bits_per_byte()) +
             ", \"h0_bits_per_byte\": " + json_number(f.h0_bits_per_byte()) +
             ", \"entropy_bound_bytes\": " + json_number(f.bound_bytes(), 3) +
             ", \"overhead_percent\": " + json_number(f.overhead_percent()) +
             ", \"encode_cycles\": {\"min\": " + json_integer(f.encode_min) +
             ", \"median\": " + json_number(f.encode_median, 1) + "}" +
             ", \"decode_cycles\": {\"min\": " + json_integer(f.decode_min) +
             ", \"median\": " + json_number(f.decode_median, 1) + "}" +
             ", \"encode_cycles_per_byte\": {\"min\": " + json_number(f.encode_cycles_per_byte()) +
             ", \"median\": " + json_number(f.encode_median_per_byte()) + "}" +
             ", \"decode_cycles_per_byte\": {\"min\": " + json_number(f.decode_cycles_per_byte()) +
             ", \"median\": " + json_number(f.decode_median_per_byte()) + "}}";
        return o;
    };
    std::string out = "{\n  \"corpus\": " + json_string(context.corpus) +
                      ",\n  \"machine\": " + json_string(context.machine) +
                      ",\n  \"runs\": " + std::to_string(context.runs) + ",\n  \"results\": [";
    for (size_t i = 0; i < rows.size(); ++i)
        out += std::string(i ? "," : "") + "\n    " + object(rows[i], false);
    out += "\n  ],\n  \"corpus_totals\": [";
    for (size_t i = 0; i < summary.size(); ++i)
        out += std::string(i ? "," : "") + "\n    " + object(summary[i], true);
    return out + "\n  ]\n}\n";
}

namespace {

// The programs that the chart shows: those with a size and both speeds.
std::vector<const figures*> charted(const std::vector<figures>& summary)
{
    std::vector<const figures*> shown;
    for (const figures& f : summary)
        if (f.bits_per_byte() && f.encode_cycles_per_byte() && f.decode_cycles_per_byte())
            shown.push_back(&f);
    return shown;
}

// Colours told apart also by readers with the common colour blindnesses.
const char* const palette[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7",
                               "#E69F00", "#56B4E9", "#000000", "#F0E442"};

}  // namespace

std::string chart_data(const std::vector<figures>& summary)
{
    // One block per program, so that the script can pick each by its index.
    std::string out;
    for (const figures* f : charted(summary))
        out += gnuplot_string(f->program) + " " + fixed(f->bits_per_byte(), 6) + " " +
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
    s += png ? "set terminal pngcairo size 1200,800 noenhanced font \"Sans,12\" background rgb \"white\"\n"
             : "set terminal svg size 1200,800 dynamic noenhanced font \"Sans,12\" background rgb \"white\"\n";
    s += "set output " + gnuplot_string(output_file) + "\n";
    std::string title = "KELVORO: size against speed on " + context.corpus;
    if (!context.machine.empty())
        title += " (" + context.machine + ")";
    s += "set title " + gnuplot_string(title) + "\n";
    s += "set xlabel " + gnuplot_string("cycles per byte (minimum of " + runs + ", weighted by size)") + "\n";
    s += "set ylabel \"bits per byte (compressed file, header included)\"\n";
    s += "set grid\n";
    s += "set key outside right top box\n";
    s += "set xrange [0:*]\n";
    s += "set offsets 0, graph 0.05, graph 0.1, graph 0.1\n";
    // Per program, in its own colour: the encode point (circle), the decode
    // point (square) at the same size, and a dotted line between them.
    std::string plot;
    std::vector<const figures*> shown = charted(summary);
    for (size_t i = 0; i < shown.size(); ++i) {
        std::string colour = std::string("lc rgb \"") + palette[i % std::size(palette)] + "\"";
        std::string block = data + " index " + std::to_string(i);
        plot += block + " using 3:2:($4-$3):(0) with vectors nohead dashtype 3 " + colour + " notitle, \\\n     ";
        plot += block + " using 3:2 with points pt 7 ps 1.8 " + colour + " title " +
                gnuplot_string(shown[i]->program) + ", \\\n     ";
        plot += block + " using 4:2 with points pt 5 ps 1.8 " + colour + " notitle, \\\n     ";
    }
    plot += "keyentry with points pt 7 ps 1.8 lc rgb \"gray40\" title \"encode\", \\\n     ";
    plot += "keyentry with points pt 5 ps 1.8 lc rgb \"gray40\" title \"decode\"\n";
    s += "plot " + plot;
    return s;
}

}  // namespace compare
