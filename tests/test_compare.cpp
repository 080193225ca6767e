// kelvoro-compare. Its report forms (tables, grids, CSV, JSON, chart) and
// the model's cost are checked in-process on small fixtures; the tool itself
// runs against the fake program (faults, bad input, selection, timeout,
// interruption, chart), and once against the real programs on the default
// sample set. Every run of the tool gets its own TMPDIR, which must be empty
// afterwards.
#include <gtest/gtest.h>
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
#include "tools/compare/machine.h"
#include "tools/compare/model_cost.h"
#include "tools/compare/programs.h"
#include "tools/compare/report.h"

namespace {

using json = nlohmann::json;
using row = std::map<std::string, std::string>;
using compare::figures;
using compare::program_info;

const std::string tool_path = program_path("kelvoro-compare");

// The bytes go into the string unchanged, zero bytes and bytes above 127 included, so the same
// helper serves the JSON and CSV outputs, the pid file and a binary PNG.
std::string read_text(const fs::path& p)
{
    bytes b = read_file(p);
    return std::string(b.begin(), b.end());
}

// std::getline drops the newline and reports no empty line after a final one, so "a\nb\n" gives
// two lines and an empty text gives none. The tests that count lines of standard error rely on
// that.
std::vector<std::string> split_lines(const std::string& s)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part))
        parts.push_back(part);
    return parts;
}

// Strips the space character alone, so tabs and line breaks stay visible to the comparisons. For a
// text of nothing but spaces both searches give npos; the test of `a` returns "" before `b` could
// enter the arithmetic.
std::string trim(const std::string& s)
{
    size_t a = s.find_first_not_of(' ');
    size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The cells of one Markdown table line; "\|" is a bar inside a cell.
std::vector<std::string> cells_of(const std::string& line)
{
    std::vector<std::string> cells;
    std::string cell;
    // Starts after the opening bar and stops before the closing one, so "| a | b |" gives "a" and
    // "b" without empty cells at the ends. The bound also keeps line[i + 1] inside the string, and
    // writing it as i + 1 < size avoids an unsigned wrap on an empty line.
    for (size_t i = 1; i + 1 < line.size(); ++i) {
        // The escaped bar has to be recognised before the plain one, and the extra step over it
        // keeps the next turn of the loop from taking it for the end of the cell.
        if (line[i] == '\\' && line[i + 1] == '|') {
            cell += '|';
            ++i;
        } else if (line[i] == '|') {
            cells.push_back(trim(cell));
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    // The closing bar lies outside the loop, so nothing there has stored the last cell yet.
    cells.push_back(trim(cell));
    return cells;
}

// The Markdown tables of a text, each a list of rows keyed by column title.
std::vector<std::vector<row>> markdown_tables(const std::string& text)
{
    std::vector<std::vector<row>> tables;
    std::vector<std::string> titles;
    // A line that does not begin with a bar ends the current table, so two tables are told apart
    // by whatever stands between them, a blank line being enough. Without this state the title
    // line of the second would be read as a data row of the first.
    bool in_table = false;
    for (const std::string& line : split_lines(text)) {
        if (line.empty() || line[0] != '|') {
            in_table = false;
            continue;
        }
        std::vector<std::string> cells = cells_of(line);
        if (!in_table) {
            titles = cells;
            // The table is opened at its title line, so a table with titles and no rows still
            // counts in the result and keeps the positions of those after it. The tests address
            // tables by position.
            tables.emplace_back();
            in_table = true;
            continue;
        }
        if (!cells.empty() && cells[0].find("---") != std::string::npos)
            continue;  // the alignment line
        // Rows are maps, so a repeated title would collapse into one entry; r.size() therefore
        // counts distinct columns. A row with too few cells lacks the later titles, and at() on
        // one of them throws and fails the test instead of comparing against an empty text.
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
    // There is an open record from the start, which the first line fills; its fields become the
    // titles. A record's last field is stored by the newline that ends it, its earlier ones by the
    // commas.
    std::vector<std::vector<std::string>> records(1);
    std::string field;
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Inside quotes, commas and line breaks are data, so this branch comes before the tests
        // for separators. A doubled quote yields one quote and skips the second: the field
        // "odd,""b""" reads as odd,"b". A quote that stands alone closes the quoted part.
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
            // Opens the next record at once, which leaves an empty one behind the final newline;
            // the check after the loop removes it. `any` keeps an empty text from losing the one
            // record it starts with.
            records.emplace_back();
        } else {
            field += c;
        }
        any = true;
    }
    if (any && records.back().empty())
        records.pop_back();
    std::vector<row> rows;
    // Starts at 1 because record 0 holds the titles. The size check reports a line whose field
    // count differs from the title line, and the bound on both sizes in the inner loop then keeps
    // such a line from being read past its end.
    for (size_t i = 1; i < records.size(); ++i) {
        EXPECT_EQ(records[i].size(), records[0].size()) << "CSV line " << i + 1;
        row r;
        for (size_t k = 0; k < records[i].size() && k < records[0].size(); ++k)
            r[records[0][k]] = records[i][k];
        rows.push_back(r);
    }
    return rows;
}

// A table cell that shows `decimals` places equals `value` rounded to them.
void expect_shown_as(const std::string& cell, double value, int decimals, const std::string& what)
{
    // Half a unit of the last shown place is the most that rounding can move a value: at 2
    // decimals the cell "25.00" accepts 24.995 to 25.005. The 1e-9 covers values that lie on that
    // edge and shift in floating point. std::stod throws on "-", so callers must sort out empty
    // figures first.
    EXPECT_NEAR(std::stod(cell), value, 0.5 * std::pow(10.0, -decimals) + 1e-9) << what;
}

// ---------------------------------------------------------------------------
// The report forms, in-process, on a fixture of figures: two suite programs
// of different models and coders, one reference program, and two files, one
// with a name that no form may pass on raw.

const program_info v0_subbotin{"o0c_v0-subbotin", "o0c_v0", "subbotin", "", false};
const program_info vs4_shindler{"o0c_vs4-shindler", "o0c_vs4", "shindler", "", false};
// A reference program has neither model nor coder and carries a label in their place. The report
// forms put it in a section of its own and leave the figures that depend on a model empty.
const program_info reference{"htscodecs-arith-o0", "", "", "arith, order 0", true};
const std::string plain_name = "a.txt";
// The comma and the quotes need quoting in CSV, the bar and the line break would tear a Markdown
// row apart, and the byte 0xFF cannot occur in UTF-8, which JSON requires. The hex escape ends
// before ".bin" because a full stop is not a hex digit.
const std::string odd_name = "odd,\"b\"|\n\xff.bin";

// Builds a figures row by way of a real measurement and figures_of, so the tests cover that
// derivation as well as the report forms. `size` and `compressed` are in bytes, `bound_bits` and
// `model_bits` in bits for the whole file; the cycle lists hold one entry per run, and an empty
// list stands for a direction with no timing.
figures row_of(const std::string& file, uint64_t size, double bound_bits, const program_info& p,
               compare::check result, uint64_t compressed, std::optional<double> model_bits,
               std::vector<uint64_t> encode, std::vector<uint64_t> decode)
{
    compare::measurement m;
    m.file = file;
    m.program = p.name;
    m.result = result;
    m.source_bytes = size;
    m.bound_bits = bound_bits;
    // Set for failed rows too: the mismatching file of the fixture got as far as a compressed
    // file, and the table must still show its 300 bytes.
    m.encoded = true;
    m.compressed_bytes = compressed;
    m.encode_cycles = std::move(encode);
    m.decode_cycles = std::move(decode);
    return compare::figures_of(m, p, model_bits);
}

// `rows` goes file by file with the programs in a fixed order inside each file, and `summary` has
// one line per program in the order given to summarise. The tests pick entries by these positions,
// so rows cannot be added or moved without changing the indices there.
struct report_fixture {
    compare::report_context context;
    std::vector<figures> rows, summary;
};

report_fixture fixture()
{
    using compare::check;
    report_fixture f;
    f.context.corpus = "2 files";
    f.context.machine = {"Example CPU 9000", 25, 1};
    f.context.runs = 3;
    // The numbers are chosen to be checked by hand. In the first row 4000 bits over 1000 bytes are
    // 4.000 bits per byte, and 4096 model bits are 512 bytes, so 520 bytes less a header of 4
    // leave 4 bytes of overhead. Its encode times are unsorted, so the minimum (25000) and the
    // median (26000) both differ from the first entry. The reference row carries a model cost of
    // 9999 that figures_of must drop.
    f.rows = {
        row_of(plain_name, 1000, 4000, v0_subbotin, check::ok, 520, 4096, {27000, 25000, 26000}, {60000, 61000, 60500}),
        row_of(plain_name, 1000, 4000, vs4_shindler, check::ok, 518, 4000, {30000, 31000, 32000}, {50000, 50000, 52000}),
        row_of(plain_name, 1000, 4000, reference, check::ok, 530, 9999, {5000, 5000, 5000}, {4000, 4000, 4000}),
        row_of(odd_name, 500, 1000, v0_subbotin, check::mismatch, 300, 2100, {9000, 9000, 9000}, {}),
        row_of(odd_name, 500, 1000, vs4_shindler, check::ok, 260, 2000, {12000, 13000, 14000}, {20000, 21000, 22000}),
        row_of(odd_name, 500, 1000, reference, check::ok, 270, std::nullopt, {2500, 2600, 2700}, {2000, 2000, 2000}),
    };
    f.summary = compare::summarise(f.rows, {v0_subbotin, vs4_shindler, reference});
    return f;
}

// Checks the sums by hand-worked numbers, first for a program that lost a file and then for one
// that restored both. A file that did not come back is left out of the sizes and cycles alike;
// otherwise a broken program would look better or worse for bytes it cannot restore.
TEST(CompareFigures, CorpusLinesSumTheRestoredFilesAndTheirHeaders)
{
    report_fixture f = fixture();
    ASSERT_EQ(f.summary.size(), 3u);
    const figures& v0 = f.summary[0];  // its second file did not round-trip
    EXPECT_EQ(v0.files, 1u);
    EXPECT_EQ(v0.compressed_bytes, 520u);
    EXPECT_DOUBLE_EQ(*v0.coder_overhead_bytes(), 520 - 4 - 4096 / 8.0);
    // 4 bytes of overhead are 32 bits, and 1000 * 32 / 4096 is 7.8125, which the table shows as
    // 7.81.
    EXPECT_DOUBLE_EQ(*v0.coder_overhead_permille(), 1000 * 8 * 4.0 / 4096);
    EXPECT_EQ(v0.encode_min, 25000u);
    EXPECT_DOUBLE_EQ(*v0.encode_median, 26000);

    const figures& vs4 = f.summary[1];
    EXPECT_EQ(vs4.files, 2u);
    EXPECT_EQ(vs4.source_bytes, 1500u);
    EXPECT_DOUBLE_EQ(*vs4.model_bits, 6000);
    // 518 + 260 bytes are 778; less two headers of 4 and 6000 / 8 = 750 bytes of model cost, 20
    // bytes remain. Taking off one header for the whole corpus would give 24.
    EXPECT_DOUBLE_EQ(*vs4.coder_overhead_bytes(), 778 - 2 * 4 - 6000 / 8.0);  // a header per file
    // The sum of the minima of the files, 50000 + 20000, although the two may come from different
    // runs.
    EXPECT_EQ(vs4.decode_min, 70000u);
    EXPECT_DOUBLE_EQ(*vs4.decode_cycles_per_byte(), 70000 / 1500.0);

    const figures& ref = f.summary[2];
    EXPECT_TRUE(ref.program.reference);
    EXPECT_EQ(ref.files, 2u);
    EXPECT_FALSE(ref.model_bits) << "a reference program has no model cost of the suite's";
    EXPECT_FALSE(f.rows[2].model_bits) << "not even when one is offered";
    EXPECT_FALSE(ref.coder_overhead_bytes());

    // A file of one repeated value has a bound of 0 bits: no finite overhead
    // over it; nor is there a per mille of a model cost of 0 bits.
    figures flat = row_of("z", 10, 0, v0_subbotin, compare::check::ok, 9, 0, {1}, {1});
    EXPECT_FALSE(flat.overhead_percent());
    // A difference stays defined where the ratios do not: 9 bytes less the header of 4 less a cost
    // of 0.
    EXPECT_DOUBLE_EQ(*flat.coder_overhead_bytes(), 5);
    EXPECT_FALSE(flat.coder_overhead_permille());
}

// The values expected here are literals, so this test anchors the table; the CSV and JSON test
// then uses the table as its yardstick.
TEST(CompareReport, TablesShowEachRowInItsSectionAndTheGrids)
{
    report_fixture f = fixture();
    std::string text = compare::table_text(f.context, f.rows, f.summary);
    EXPECT_NE(text.find("Machine: Example CPU 9000 (family 25, model 1)"), std::string::npos) << text;
    auto tables = markdown_tables(text);
    // Per file: the suite's, the reference coders'; whole corpus: the same
    // two; then the grids of bits, overhead, encode and decode cycles.
    ASSERT_EQ(tables.size(), 8u) << text;
    // Two files by two suite programs, in the fixture's order with the reference rows taken out.
    // Index 2 is therefore the odd name with o0c_v0-subbotin, the row that did not round-trip.
    const auto& files = tables[0];
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].at("file"), plain_name);
    EXPECT_EQ(files[0].at("program"), "o0c_v0-subbotin");
    EXPECT_EQ(files[2].at("file"), "odd,\"b\"|?\xff.bin") << "no line break inside a cell";
    const row& a = files[0];
    // Worked from the fixture: 520 * 8 / 1000 = 4.160 bits per byte, 4000 / 8 = 500.0 bytes of
    // bound, 520 over 500 is 4.00 % more, and the fastest runs of 25000 and 60000 cycles over 1000
    // bytes give 25.00 and 60.00.
    const row expected_a = {
        {"file", plain_name}, {"program", "o0c_v0-subbotin"}, {"source B", "1000"},
        {"compressed B", "520"}, {"bits/B", "4.160"}, {"H0 bits/B", "4.000"},
        {"H0 bound B", "500.0"}, {"over H0 %", "4.00"}, {"model bits/B", "4.096"},
        {"overhead B", "4.0"}, {"overhead ‰", "7.81"}, {"enc c/B", "25.00"},
        {"dec c/B", "60.00"}, {"round trip", "ok"}};
    // Comparing the whole map also fails on a column that was added, dropped or renamed, which
    // checks of single cells would miss.
    EXPECT_EQ(a, expected_a);
    EXPECT_EQ(files[2].at("round trip"), "MISMATCH");
    EXPECT_EQ(files[2].at("compressed B"), "300");
    // The row has no decode timings, so the cell is a dash and not a zero that would read as
    // infinitely fast.
    EXPECT_EQ(files[2].at("dec c/B"), "-");

    const auto& reference_files = tables[1];
    ASSERT_EQ(reference_files.size(), 2u);
    for (const row& r : reference_files) {
        EXPECT_EQ(r.at("program"), "htscodecs-arith-o0");
        EXPECT_EQ(r.size(), a.size()) << "the same columns as the suite's";
        for (const char* empty : {"model bits/B", "overhead B", "overhead ‰"})
            EXPECT_EQ(r.at(empty), "-") << empty;
    }
    EXPECT_EQ(reference_files[0].at("enc c/B"), "5.00");

    const auto& corpus = tables[2];
    ASSERT_EQ(corpus.size(), 2u);
    EXPECT_EQ(corpus[1].at("program"), "o0c_vs4-shindler");
    EXPECT_EQ(corpus[1].at("files"), "2");
    EXPECT_EQ(corpus[1].at("compressed B"), "778");
    EXPECT_EQ(corpus[1].at("overhead B"), "20.0");
    // 20 bytes are 160 bits, and 1000 * 160 / 6000 is 26.67.
    EXPECT_EQ(corpus[1].at("overhead ‰"), "26.67");
    ASSERT_EQ(tables[3].size(), 1u);
    EXPECT_EQ(tables[3][0].at("program"), "htscodecs-arith-o0");
    EXPECT_EQ(tables[3][0].at("compressed B"), "800");

    // Grids: a row per model, a column per coder, "-" where the build has
    // no such program; the model's cost over every file, restored or not.
    const std::vector<std::vector<row>> grids(tables.begin() + 4, tables.end());
    // The suite figures are those of restored files: 520 * 8 / 1000 = 4.160 for o0c_v0, 778 * 8 /
    // 1500 = 4.149 for o0c_vs4. The model cost column differs in that it takes in the mismatching
    // file as well: (4096 + 2100) / 1500 = 4.131. The encode grid shows (30000 + 12000) / 1500 =
    // 28.00 and the decode grid 70000 / 1500 = 46.67.
    const std::vector<std::map<std::string, std::array<std::string, 2>>> expected = {
        {{"subbotin", {"4.160", "-"}}, {"shindler", {"-", "4.149"}}, {"model cost", {"4.131", "4.000"}}},
        {{"subbotin", {"4.0 (7.81)", "-"}}, {"shindler", {"-", "20.0 (26.67)"}}},
        {{"subbotin", {"25.00", "-"}}, {"shindler", {"-", "28.00"}}},
        {{"subbotin", {"60.00", "-"}}, {"shindler", {"-", "46.67"}}},
    };
    for (size_t g = 0; g < grids.size(); ++g) {
        ASSERT_EQ(grids[g].size(), 2u) << "grid " << g;
        EXPECT_EQ(grids[g][0].at("model"), "o0c_v0");
        EXPECT_EQ(grids[g][1].at("model"), "o0c_vs4");
        // The one added is the "model" column that titles the rows. The count makes sure that no
        // coder column appears beyond the expected ones, the model cost appearing in the first
        // grid alone.
        EXPECT_EQ(grids[g][0].size(), expected[g].size() + 1) << "grid " << g;
        for (const auto& [column, cells] : expected[g])
            for (size_t m = 0; m < 2; ++m)
                EXPECT_EQ(grids[g][m].at(column), cells[m]) << "grid " << g << " " << column;
    }
}

// Renders one fixture in three forms and compares them figure by figure, the table being the least
// precise of them. Figures that the table does not show are compared with the fixture's own
// values.
TEST(CompareReport, CsvAndJsonHoldTheFiguresOfTheTable)
{
    report_fixture f = fixture();
    auto tables = markdown_tables(compare::table_text(f.context, f.rows, f.summary));
    ASSERT_EQ(tables.size(), 8u);
    // The table's rows in the order of the CSV and JSON: per file, then the corpus.
    std::vector<row> rows = {tables[0][0], tables[0][1], tables[1][0],
                             tables[0][2], tables[0][3], tables[1][1]};
    // The corpus lines go the same way: the suite's two programs from their table, then the
    // reference program from the next one.
    std::vector<row> summary = {tables[2][0], tables[2][1], tables[3][0]};
    std::vector<row> csv = parse_csv(compare::csv_text(f.context, f.rows, f.summary));
    json doc = json::parse(compare::json_text(f.context, f.rows, f.summary));
    EXPECT_EQ(doc.at("runs"), 3);
    EXPECT_EQ(doc.at("corpus"), "2 files");
    EXPECT_EQ(doc.at("machine"), "Example CPU 9000 (family 25, model 1)");
    EXPECT_EQ(doc.at("cpu"), json({{"model_name", "Example CPU 9000"}, {"family", 25}, {"model", 1}}));
    ASSERT_EQ(doc.at("results").size(), rows.size());
    ASSERT_EQ(doc.at("corpus_totals").size(), summary.size());
    // The CSV has one flat list, the lines per file followed by the corpus lines; the loops at the
    // end of the test find the latter by adding rows.size().
    ASSERT_EQ(csv.size(), rows.size() + summary.size());

    // Table cell, CSV field and JSON member of one figure; "-" in the table
    // is an empty CSV field and a JSON null.
    struct figure {
        const char* cell;
        const char* field;
        std::vector<const char*> member;  // path in the JSON object
        int decimals;                     // -1: an integer, compared exactly
    };
    // A figure that is added to the reports needs an entry here to be compared across the forms.
    // The cycle figures have a path of two keys, since the JSON nests the minimum in an object.
    const std::vector<figure> figure_list = {
        {"source B", "source_bytes", {"source_bytes"}, -1},
        {"compressed B", "compressed_bytes", {"compressed_bytes"}, -1},
        {"bits/B", "bits_per_byte", {"bits_per_byte"}, 3},
        {"H0 bits/B", "h0_bits_per_byte", {"h0_bits_per_byte"}, 3},
        {"H0 bound B", "entropy_bound_bytes", {"entropy_bound_bytes"}, 1},
        {"over H0 %", "overhead_percent", {"overhead_percent"}, 2},
        {"model bits/B", "model_bits_per_byte", {"model_bits_per_byte"}, 3},
        {"overhead B", "coder_overhead_bytes", {"coder_overhead_bytes"}, 1},
        {"overhead ‰", "coder_overhead_permille", {"coder_overhead_permille"}, 2},
        {"enc c/B", "encode_cycles_per_byte_min", {"encode_cycles_per_byte", "min"}, 2},
        {"dec c/B", "decode_cycles_per_byte_min", {"decode_cycles_per_byte", "min"}, 2},
    };
    // Takes the four views of one record: its table row, CSV line, JSON object and the figures
    // that all three were made from. It works for file rows and corpus lines alike because both
    // share these column names.
    auto agree = [&](const row& table, const row& line, const json& object, const figures& source,
                     const std::string& what) {
        for (const figure& fig : figure_list) {
            // The walk down the path replaces a copy, so `object` stays whole for the checks that
            // follow.
            json member = object;
            for (const char* key : fig.member)
                member = member.at(key);
            std::string cell = table.at(fig.cell), field = line.at(fig.field);
            // The dash has to be handled before any number is parsed. Empty field and null are
            // demanded together, so a missing figure cannot turn up as 0 in one of the forms.
            if (cell == "-") {
                EXPECT_EQ(field, "") << what << " " << fig.field;
                EXPECT_TRUE(member.is_null()) << what << " " << fig.field;
            } else if (fig.decimals < 0) {
                EXPECT_EQ(field, cell) << what << " " << fig.field;
                EXPECT_EQ(member.get<uint64_t>(), std::stoull(cell)) << what << " " << fig.field;
            } else {
                // The CSV and JSON values may carry more digits than the cell, so the cell is
                // checked to be their rounding and not to be equal text.
                expect_shown_as(cell, std::stod(field), fig.decimals, what + " CSV " + fig.field);
                expect_shown_as(cell, member.get<double>(), fig.decimals, what + " JSON " + fig.field);
            }
        }
        // The model's cost in bits, whole.
        if (source.model_bits) {
            EXPECT_DOUBLE_EQ(object.at("model_bits").get<double>(), *source.model_bits) << what;
            EXPECT_DOUBLE_EQ(std::stod(line.at("model_bits")), *source.model_bits) << what;
        } else {
            EXPECT_TRUE(object.at("model_bits").is_null()) << what;
            EXPECT_EQ(line.at("model_bits"), "") << what;
        }
        bool is_reference = source.program.reference;
        EXPECT_EQ(object.at("reference"), is_reference) << what;
        EXPECT_EQ(line.at("reference"), is_reference ? "true" : "false") << what;
        EXPECT_EQ(object.at("program"), table.at("program")) << what;
        EXPECT_EQ(line.at("program"), table.at("program")) << what;
        if (is_reference) {
            EXPECT_TRUE(object.at("model").is_null() && object.at("coder").is_null()) << what;
            EXPECT_EQ(object.at("label"), source.program.label) << what;
        } else {
            EXPECT_EQ(object.at("model"), source.program.model) << what;
            EXPECT_EQ(line.at("coder"), source.program.coder) << what;
        }
        EXPECT_EQ(line.at("machine"), "Example CPU 9000 (family 25, model 1)");
        // The minimum cycles are those the per-byte figure comes from.
        for (std::string way : {"encode", "decode"}) {
            std::string min = line.at(way + "_cycles_min");
            // The mismatching row has no decode timings, so its field is empty and std::stoull
            // would throw on it.
            if (min.empty())
                continue;
            EXPECT_EQ(object.at(way + "_cycles").at("min").get<uint64_t>(), std::stoull(min)) << what;
            EXPECT_GE(std::stod(line.at(way + "_cycles_median")), std::stod(min)) << what;
        }
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const json& object = doc.at("results")[i];
        std::string what = "row " + std::to_string(i);
        EXPECT_EQ(csv[i].at("scope"), "file");
        // The name comes back from the CSV byte for byte, line break and 0xFF included, whereas
        // table and JSON have to replace something in it.
        EXPECT_EQ(csv[i].at("file"), f.rows[i].file) << "the CSV quotes what it must";
        EXPECT_EQ(csv[i].at("round_trip"), rows[i].at("round trip"));
        EXPECT_EQ(object.at("round_trip"), rows[i].at("round trip"));
        agree(rows[i], csv[i], object, f.rows[i], what);
    }
    // Bytes that are not UTF-8 become U+FFFD in the JSON, the rest stays.
    EXPECT_EQ(doc.at("results")[3].at("file"), "odd,\"b\"|\n\xEF\xBF\xBD.bin");
    for (size_t i = 0; i < summary.size(); ++i) {
        const row& line = csv[rows.size() + i];
        const json& object = doc.at("corpus_totals")[i];
        EXPECT_EQ(line.at("scope"), "corpus");
        EXPECT_EQ(object.at("files").get<uint64_t>(), std::stoull(summary[i].at("files")));
        agree(summary[i], line, object, f.summary[i], "corpus " + summary[i].at("program"));
    }
}

// The chart has two parts, a data file and a gnuplot script. The test reads the points from the
// first and the styles from the second, and checks how styles relate to each other without fixing
// the actual colours or marker numbers.
TEST(CompareReport, ChartTellsModelsByColourAndCodersByMarker)
{
    using compare::check;
    const program_info v0_shindler{"o0c_v0-shindler", "o0c_v0", "shindler", "", false};
    const program_info vs4_subbotin{"o0c_vs4-subbotin", "o0c_vs4", "subbotin", "", false};
    const program_info reference2{"htscodecs-rans-o0", "", "", "rans, order 0", true};
    // Both models with both coders, so that two programs sharing a model and two sharing a coder
    // can be compared, and two reference programs to compare with each other.
    const std::vector<program_info> programs = {v0_subbotin, v0_shindler,  vs4_subbotin,
                                                vs4_shindler, reference, reference2};
    std::vector<figures> rows;
    for (const program_info& p : programs)
        rows.push_back(row_of("a", 100, 400, p, check::ok, 60, 400, {1000}, {2000}));
    // A program that restored nothing has no point.
    rows[1] = row_of("a", 100, 400, v0_shindler, check::failed, 60, 400, {1000}, {});
    compare::report_context context = fixture().context;
    std::vector<figures> summary = compare::summarise(rows, programs);

    std::string data = compare::chart_data(summary);
    EXPECT_EQ(data.find("o0c_v0-shindler"), std::string::npos);
    // The data line holds the name, bits per byte and the encode and decode cycles per byte: 60 *
    // 8 / 100 = 4.8, 1000 / 100 = 10 and 2000 / 100 = 20.
    EXPECT_NE(data.find("\"o0c_v0-subbotin\" 4.800000 10.000000 20.000000"), std::string::npos) << data;

    std::string script = compare::chart_script(context, summary, "d.dat", "c.svg", false);
    EXPECT_NE(script.find("set title \"KELVORO: size against speed on 2 files (Example CPU 9000 "
                          "(family 25, model 1))\""),
              std::string::npos)
        << script;
    // Each program's encode point carries its name: its colour and marker.
    std::map<std::string, std::pair<std::string, std::string>> style;
    for (const std::string& line : split_lines(script)) {
        // A line is taken for an encode point when it has a title, a marker and a colour. The
        // keyentry lines can have these too but only draw the legend, so they are passed over.
        size_t title = line.find(" title \"");
        size_t pt = line.find(" pt "), lc = line.find("lc rgb \"");
        if (title == std::string::npos || pt == std::string::npos || lc == std::string::npos ||
            line.find("keyentry") != std::string::npos)
            continue;
        // The offsets are the lengths of the search texts: 8 for the title with its opening quote,
        // 8 for the colour with its quote, 4 for the marker. The colour is read as 7 characters, a
        // # and six hex digits.
        std::string name = line.substr(title + 8, line.find('"', title + 8) - title - 8);
        style[name] = {line.substr(lc + 8, 7), line.substr(pt + 4, line.find(' ', pt + 4) - pt - 4)};
    }
    // Six programs less the one that restored nothing. Looking up a program without a point
    // through at() below would throw.
    ASSERT_EQ(style.size(), 5u) << script;
    auto colour = [&](const program_info& p) { return style.at(p.name).first; };
    auto shape = [&](const program_info& p) { return style.at(p.name).second; };
    EXPECT_NE(colour(v0_subbotin), colour(vs4_subbotin));
    EXPECT_EQ(colour(vs4_subbotin), colour(vs4_shindler));
    EXPECT_EQ(shape(v0_subbotin), shape(vs4_subbotin));
    EXPECT_NE(shape(vs4_subbotin), shape(vs4_shindler));
    // Reference programs have no coder to tell apart, so they share one marker that no suite
    // program uses and differ by colour instead.
    EXPECT_EQ(shape(reference), shape(reference2));
    EXPECT_NE(colour(reference), colour(reference2));
    for (const program_info& p : {v0_subbotin, vs4_shindler}) {
        EXPECT_NE(shape(reference), shape(p));
        EXPECT_NE(colour(reference), colour(p));
    }
}

TEST(CompareMachine, NamesTheProcessorWithItsFamilyAndModel)
{
    // Two processors that differ in everything, to show that the first one's entries win over
    // later ones. The keys are padded with tabs as the kernel prints them; the shorter texts below
    // use spaces and must parse as well.
    const std::string x86 =
        "processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 25\nmodel\t\t: 1\n"
        "model name\t: AMD EPYC 7B13\nstepping\t: 0\n\n"
        "processor\t: 1\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
        "model name\t: Other\n\n";
    EXPECT_EQ(compare::parse_cpuinfo(x86).description(), "AMD EPYC 7B13 (family 25, model 1)");
    // Without a model name (as on some ARM kernels) the numbers still show,
    // and without anything nothing.
    EXPECT_EQ(compare::parse_cpuinfo("cpu family : 23\nmodel : 49\n").description(),
              "family 23, model 49");
    EXPECT_EQ(compare::parse_cpuinfo("processor : 0\nBogoMIPS : 50.00\n").description(), "");
}

// ---------------------------------------------------------------------------
// The model's own cost, against the steps each model is known to make.

// Sum of log2(total / freq) over the steps (freq, total).
double bits_of(const std::vector<std::pair<double, double>>& steps)
{
    // A step of probability freq / total costs log2(total / freq) bits: 1 in 256 costs 8, and a
    // certain step such as {1, 1} costs nothing. No steps give 0 bits, the cost expected for an
    // empty file.
    double bits = 0;
    for (auto [freq, total] : steps)
        bits += std::log2(total / freq);
    return bits;
}

// The steps of a run of one byte value: coding it raises its count and the total by the same
// amount. With n = 3, counts from 1, a total from 256 and a step of 8 the result is 1/256, 9/264,
// 17/272. This holds until the model rescales, so n must stop there.
std::vector<std::pair<double, double>> run_steps(size_t n, double freq0, double total0, double step)
{
    std::vector<std::pair<double, double>> s;
    for (size_t k = 0; k < n; ++k)
        s.push_back({freq0 + step * double(k), total0 + step * double(k)});
    return s;
}

// Takes the first list by value and appends the others to that copy from left to right, the order
// a comma fold guarantees. The order matters to the reader alone, as the cost is a sum.
template <typename... T>
std::vector<std::pair<double, double>> join(std::vector<std::pair<double, double>> a, const T&... rest)
{
    (a.insert(a.end(), rest.begin(), rest.end()), ...);
    return a;
}

struct cost_case {
    std::string name;
    std::string model;
    bytes input;
    std::vector<std::pair<double, double>> steps;  // (freq, total) of every step
};

// GoogleTest finds this overload when it prints a parameter; without it a failure would dump the
// inputs, some of them tens of thousands of bytes long. The other case types below do the same.
void PrintTo(const cost_case& c, std::ostream* os) { *os << c.name; }

class ModelCost : public testing::TestWithParam<cost_case> {};

TEST_P(ModelCost, IsTheSumOverTheModelsSteps)
{
    const cost_case& c = GetParam();
    std::optional<compare::model_cost> cost = compare::cost_of(c.model, c.input);
    ASSERT_TRUE(cost) << c.model << " is not a model of the build's table";
    // The number of steps is checked beside the bits because a step that costs nothing, such as
    // the first escape of o0c_v2, would not show in the sum.
    EXPECT_EQ(cost->steps, c.steps.size());
    double expected = bits_of(c.steps);
    // The tolerance is relative, as rounding errors grow with the number of steps, but has a floor
    // of 1e-9 so that an expected cost of 0 does not demand a tolerance of 0.
    EXPECT_NEAR(cost->bits, expected, 1e-9 * std::max(1.0, expected));
}

bytes equal_bytes(size_t n, uint8_t v) { return bytes(n, v); }

// o0c_v2's steps for a run of n equal bytes before any rescale: the escape
// (which costs nothing while it is the whole total), the byte among 256
// unseen ones, then the byte's count of 8 + 16 (k - 1) in a total of 1 + 16 k.
std::vector<std::pair<double, double>> escape_run(size_t n)
{
    // A run of n bytes gives n + 1 steps, the first byte taking two of them. For n = 3 they are
    // 1/1, 1/256, 8/17 and 24/33. It needs n of at least 1.
    std::vector<std::pair<double, double>> s = {{1, 1}, {1, 256}};
    for (size_t k = 1; k < n; ++k)
        s.push_back({8 + 16 * double(k - 1), 1 + 16 * double(k)});
    return s;
}

// The cases past a rescale end one byte after the halving. For o0c_v0 the total reaches 65537
// after 65281 bytes; the count of 65282 becomes 32641 and the 255 others stay at 1, giving 32896.
// For o0c_v1 65289 rounds up to 32645, with 255 more 32900. For o0c_v2 the count 65528 becomes
// 32764 and the remaining 9 of the total become 5, giving 32769. For o0c_vs4 the total stays 256
// above the count, as before the halving.
INSTANTIATE_TEST_SUITE_P(
    Golden, ModelCost,
    testing::Values(
        cost_case{"v0_empty", "o0c_v0", {}, {}},
        // o0c_v0: counts from 1, total from 256, 1 per byte; halving at 65537.
        cost_case{"v0_abc", "o0c_v0", from_text("abc"), {{1, 256}, {1, 257}, {1, 258}}},
        cost_case{"v0_run", "o0c_v0", equal_bytes(1000, 'q'), run_steps(1000, 1, 256, 1)},
        cost_case{"v0_run_past_rescale", "o0c_v0", equal_bytes(65282, 7),
                  join(run_steps(65281, 1, 256, 1), std::vector<std::pair<double, double>>{{32641, 32896}})},
        // o0c_v1: increments of 8; the head's byte at position 0.
        cost_case{"v1_abc", "o0c_v1", from_text("abc"), {{1, 256}, {1, 264}, {1, 272}}},
        cost_case{"v1_run", "o0c_v1", equal_bytes(7, 5), run_steps(7, 1, 256, 8)},
        cost_case{"v1_run_past_rescale", "o0c_v1", equal_bytes(8162, 0),
                  join(run_steps(8161, 1, 256, 8), std::vector<std::pair<double, double>>{{32645, 32900}})},
        // o0c_v2: a novel byte costs an escape step and a uniform step.
        cost_case{"v2_ab", "o0c_v2", from_hex("61 62"), {{1, 1}, {1, 256}, {9, 17}, {1, 255}}},
        cost_case{"v2_run", "o0c_v2", equal_bytes(300, 0x20), escape_run(300)},
        cost_case{"v2_run_past_rescale", "o0c_v2", equal_bytes(4097, 3),
                  join(escape_run(4096), std::vector<std::pair<double, double>>{{32764, 32769}})},
        // o0c_vs4: increments of 16 in a total with one unowned unit.
        cost_case{"vs4_00_ff", "o0c_vs4", from_hex("00 FF"), {{1, 257}, {1, 273}}},
        cost_case{"vs4_run", "o0c_vs4", equal_bytes(500, 0xAA), run_steps(500, 1, 257, 16)},
        cost_case{"vs4_run_past_rescale", "o0c_vs4", equal_bytes(4080, 9),
                  join(run_steps(4079, 1, 257, 16), std::vector<std::pair<double, double>>{{32632, 32888}})}),
    [](const auto& info) { return info.param.name; });

TEST(ModelCost, IsNoneForAModelOutsideTheTable)
{
    // An unknown name gives no cost at all, which callers can tell from the cost of 0 bits that an
    // empty input has.
    EXPECT_FALSE(compare::cost_of("o0c_v9", from_text("abc")));
}

// A coder cannot code a file in fewer bytes than the model's ideal length,
// except for the rounding of that length to whole bytes.
TEST(CoderOverhead, IsNeverBelowTheRoundingOfTheModelsCost)
{
    // Small and extreme inputs, because the fixed bytes at the end of a coder's output weigh most
    // where the model's cost is close to nothing.
    std::vector<std::pair<std::string, bytes>> inputs = {
        {"empty", {}},
        {"one byte", from_text("x")},
        {"run", bytes(5000, 'a')},
        {"uniform", random_bytes(20000, 11)},
        {"skewed", skewed_bytes(30000, 12)},
        {"few values", random_bytes(20000, 13, 3)},
    };
    // The programs that run in-process know their name but not their model, so the tool's own
    // table supplies it. The assertion before the lookup matters: operator[] would add an empty
    // model name for a program the table lacks.
    std::map<std::string, std::string> model_of;
    for (const program_info& p : compare::known_programs())
        model_of[p.name] = p.model;
    for (const program& p : all_programs) {
        ASSERT_TRUE(model_of.count(p.name)) << p.name;
        for (const auto& [what, input] : inputs) {
            std::optional<compare::model_cost> cost = compare::cost_of(model_of[p.name], input);
            ASSERT_TRUE(cost) << p.name;
            // The 4 is the header. The size is turned into a double before the subtraction, since
            // unsigned arithmetic would wrap where the result is negative.
            double overhead = double(p.compress(input).size()) - 4 - cost->bits / 8;
            // A coder writes whole bytes, so it may fall short of the ideal by a fraction: 1 byte
            // written for an ideal 1.9 gives -0.9. A full byte less would mean that the model's
            // cost is computed wrongly or that information was lost.
            EXPECT_GT(overhead, -1.0) << p.name << " on " << what << ": " << overhead << " bytes";
        }
    }
}

// ---------------------------------------------------------------------------
// The tool as a user runs it, with the fake program in place of the
// programs it names.

// The tool starts the programs itself, as a user's shell would. In a cross
// build whose tests run under user-mode emulation, that works only where the
// kernel hands foreign executables to the emulator (binfmt_misc); without
// that, the tests that run the tool are skipped.
bool tool_can_start()
{
#ifdef KELVORO_EMULATOR
    // Exit status 127 is the usual sign of a command that could not be started. The result is
    // static, so the probe runs once per test process however many tests ask.
    static const bool starts = compare::run_process(tool_path, {"--help"}, ".").exit_status != 127;
    return starts;
#else
    return true;
#endif
}

// Has to be a macro: GTEST_SKIP returns from the function it is expanded in, so from a helper
// function it would leave the helper and the test would go on. It works in a test body and in
// SetUp.
#define SKIP_UNLESS_TOOL_CAN_START()                                                       \
    if (!tool_can_start())                                                                 \
    GTEST_SKIP() << "this kernel cannot start the cross-built kelvoro-compare and programs " \
                    "directly (no binfmt_misc entry for the emulator)"

struct tool_result {
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;
    std::string out, err;
    bool scratch_left = false;  // something left in the run's TMPDIR
};

// A started kelvoro-compare with a TMPDIR of its own in `dir`.
class tool_process {
public:
    // Starts the tool at once and returns while it runs, with `dir` as its working directory, so
    // relative arguments such as "programs" or "o.json" resolve there.
    tool_process(const std::vector<std::string>& args, const fs::path& dir,
                 std::vector<std::string> environment)
        : tmp_(make_tmp(dir)), child_(tool_path, args, dir, options(environment, tmp_))
    {
    }

    pid_t pid() const { return child_.pid(); }

    // The wait comes first, since scratch files are allowed while the tool runs; looking at the
    // directory earlier would report them as left behind.
    tool_result finish()
    {
        compare::process_result p = child_.wait();
        return {p.exit_status, p.signal, p.output, p.error, !fs::is_empty(tmp_)};
    }

private:
    static fs::path make_tmp(const fs::path& dir)
    {
        // create_directory accepts a directory that already exists, so several runs can follow
        // each other in one scratch directory.
        fs::create_directory(dir / "tmp");
        return dir / "tmp";
    }
    // Takes the environment by value because it adds TMPDIR to it.
    static compare::process_options options(std::vector<std::string> environment, const fs::path& tmp)
    {
        compare::process_options o;
        environment.push_back("TMPDIR=" + tmp.string());
        o.environment = environment;
        // Report and messages must come apart: the tests parse tables from standard output and
        // count progress lines on standard error. The limit below is lifted so that a long table
        // is not cut short.
        o.separate_error = true;
        o.output_limit = SIZE_MAX;
        return o;
    }

    // Must stay declared before child_: members are initialised in this order, and the options of
    // the child are built from tmp_.
    fs::path tmp_;
    compare::child_process child_;
};

// For runs that need no attention while they last. A test that has to act on the running tool
// holds a tool_process itself.
tool_result run_tool(const std::vector<std::string>& args, const fs::path& dir,
                     const std::vector<std::string>& environment = {})
{
    return tool_process(args, dir, environment).finish();
}

// Keeps the order of the tool's table, on which the tests rely when they compute a row's program
// from its index.
std::vector<program_info> suite_programs()
{
    std::vector<program_info> s;
    for (const program_info& p : compare::known_programs())
        if (!p.reference)
            s.push_back(p);
    return s;
}

// May be empty, as a build need not have reference programs; tests that need one check for that
// and skip.
std::vector<program_info> reference_programs()
{
    std::vector<program_info> s;
    for (const program_info& p : compare::known_programs())
        if (p.reference)
            s.push_back(p);
    return s;
}

// The fake program under the name of every program the tool knows.
void fake_every_program(const fs::path& dir)
{
    // The links are made without checking for old ones, and create_symlink throws on a name that
    // exists, so call this once per scratch directory.
    fs::create_directory(dir);
    for (const program_info& p : compare::known_programs())
        fs::create_symlink(KELVORO_FAKE_PROGRAM, dir / p.name);
}

// Files whose order-0 bound is known exactly.
struct corpus_file {
    std::string name;
    bytes data;
    std::string h0;  // bits per byte, as the table shows it
};

std::vector<corpus_file> tiny_corpus()
{
    bytes flat, half;
    // 37 is odd, so i * 37 takes all 256 values modulo 256 within each block of 256; i / 256
    // merely shifts a block as a whole. Four blocks give four of each value, hence exactly 8 bits
    // per byte.
    for (int i = 0; i < 1024; ++i)
        flat.push_back(static_cast<uint8_t>((i * 37 + i / 256) % 256));  // each value 4 times
    for (int i = 0; i < 600; ++i)
        half.push_back((i * i + i / 7) % 5 < 2 ? 'a' : 'b');
    size_t as = std::count(half.begin(), half.end(), 'a');
    for (uint8_t& b : half) {  // even out to 300 each: H0 exactly 1 bit per byte
        // The count moves towards 300 and stops there, so only one of the two branches can act in
        // a pass. One pass is enough: with more than 300 of 'a' there are always as many left to
        // change as are surplus, and the same goes for 'b'.
        if (as > 300 && b == 'a') {
            b = 'b';
            --as;
        } else if (as < 300 && b == 'b') {
            b = 'a';
            ++as;
        }
    }
    // In the order of their names, as the tool takes a directory's files.
    return {{"empty", {}, "-"}, {"flat.bin", flat, "8.000"}, {"half.bin", half, "1.000"},
            {"one.bin", bytes(200, 'z'), "0.000"}};
}

// One run of the tool over the tiny corpus with the fake program in place of
// every program, shared by the tests that read its outputs.
class FakeCorpus : public testing::Test {
protected:
    // Runs once for the whole suite. Where the tool cannot start it leaves both pointers null, and
    // SetUp then skips each test before result() or path() would dereference them.
    static void SetUpTestSuite()
    {
        if (!tool_can_start())
            return;
        dir_ = new scratch_dir;
        fs::create_directory(*dir_ / "corpus");
        for (const corpus_file& f : tiny_corpus())
            write_file(*dir_ / "corpus" / f.name, f.data);
        fake_every_program(*dir_ / "programs");
        // Two runs, so that the order of the rounds can be seen. The CSV path is given as a
        // separate argument and the JSON path after an equals sign, which covers both spellings of
        // an option's value.
        result_ = new tool_result(run_tool({"--runs", "2", "--programs", "programs", "--csv", "out.csv",
                                             "--json=out.json", "--no-chart", "corpus"},
                                            dir_->path()));
    }
    // Deleting a null pointer does nothing, so this also holds after a set-up that returned early.
    static void TearDownTestSuite()
    {
        delete result_;
        delete dir_;
    }
    void SetUp() override { SKIP_UNLESS_TOOL_CAN_START(); }

    static const tool_result& result() { return *result_; }
    static fs::path path(const std::string& name) { return *dir_ / name; }

private:
    static inline scratch_dir* dir_ = nullptr;
    static inline tool_result* result_ = nullptr;
};

TEST_F(FakeCorpus, EveryFileWithEveryProgramInItsSection)
{
    ASSERT_EQ(result().status, 0) << result().err;
    EXPECT_FALSE(result().scratch_left);
    const std::vector<corpus_file> corpus = tiny_corpus();
    const std::vector<program_info> suite = suite_programs(), references = reference_programs();
    auto tables = markdown_tables(result().out);
    // A section has one table per file and one for the corpus, and four grids follow, so the
    // output has 8 tables with reference programs and 6 without. The indices below are computed
    // from `sections` for that reason.
    size_t sections = references.empty() ? 1 : 2;
    ASSERT_EQ(tables.size(), 2 * sections + 4) << result().out;
    const auto& rows = tables[0];
    ASSERT_EQ(rows.size(), corpus.size() * suite.size());
    if (!references.empty()) {
        ASSERT_EQ(tables[1].size(), corpus.size() * references.size());
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        // The rows go file by file, so the quotient gives the file and the remainder the program.
        const corpus_file& f = corpus[i / suite.size()];
        const row& r = rows[i];
        std::string what = r.at("file") + " with " + r.at("program");
        EXPECT_EQ(r.at("file"), "corpus/" + f.name);
        EXPECT_EQ(r.at("program"), suite[i % suite.size()].name);
        EXPECT_EQ(r.at("round trip"), "ok") << what;
        EXPECT_EQ(r.at("source B"), std::to_string(f.data.size())) << what;
        // The fake program stores its input behind 4 bytes, so the size is known without any model
        // or coder.
        EXPECT_EQ(r.at("compressed B"), std::to_string(f.data.size() + 4)) << what;  // stored
        EXPECT_EQ(r.at("H0 bits/B"), f.h0) << what;
        // An empty file has no bytes to divide the cycles by, so the dash appears for it and for
        // no other file.
        EXPECT_EQ(r.at("enc c/B") == "-", f.data.empty()) << what;
    }
    // With a single section tables[1] is the corpus table, which the condition keeps out of this
    // loop.
    for (size_t i = 0; sections == 2 && i < tables[1].size(); ++i) {
        EXPECT_EQ(tables[1][i].at("program"), references[i % references.size()].name);
        EXPECT_EQ(tables[1][i].at("model bits/B"), "-");
    }
    // The whole corpus: a line per program in each section, then a grid row per model.
    EXPECT_EQ(tables[sections].size(), suite.size());
    std::set<std::string> models;
    for (const program_info& p : suite)
        models.insert(p.model);
    // The first grid follows the corpus tables. Programs that share a model share a row, hence the
    // set of distinct names.
    EXPECT_EQ(tables[2 * sections].size(), models.size());
}

TEST_F(FakeCorpus, ModelCostIsTheModelsOwnAndTheOverheadTheRest)
{
    ASSERT_EQ(result().status, 0) << result().err;
    json doc = json::parse(read_text(path("out.json")));
    std::vector<row> csv = parse_csv(read_text(path("out.csv")));
    std::map<std::string, bytes> data;
    for (const corpus_file& f : tiny_corpus())
        data["corpus/" + f.name] = f.data;
    ASSERT_EQ(doc.at("results").size(), data.size() * compare::known_programs().size());
    // Beyond the lines per file the CSV has a corpus line per program; the loop stops before
    // those.
    ASSERT_EQ(csv.size(), doc.at("results").size() + compare::known_programs().size());
    for (size_t i = 0; i < doc.at("results").size(); ++i) {
        const json& r = doc.at("results")[i];
        std::string what = r.at("file").get<std::string>() + " with " + r.at("program").get<std::string>();
        EXPECT_EQ(csv[i].at("program"), r.at("program")) << what;
        if (r.at("reference").get<bool>()) {
            EXPECT_TRUE(r.at("model_bits").is_null()) << what;
            EXPECT_TRUE(r.at("coder_overhead_bytes").is_null()) << what;
            continue;
        }
        const bytes& source = data.at(r.at("file"));
        double bits = compare::cost_of(r.at("model"), source)->bits;
        EXPECT_NEAR(r.at("model_bits").get<double>(), bits, 1e-6) << what;
        // The fake's output is the source plus 4 bytes and the header of 4 is taken off again, so
        // what remains is the source size less the model's cost.
        EXPECT_NEAR(r.at("coder_overhead_bytes").get<double>(), double(source.size()) - bits / 8, 1e-6)
            << what;
        EXPECT_NEAR(std::stod(csv[i].at("model_bits")), bits, 1e-3) << what;
    }
}

// The runs go by rounds: one run of every pair, in the order of the files and
// the table, then the second run of every pair.
TEST_F(FakeCorpus, ProgressLineForEveryRunOfEveryPairWithCountOfWhatRemains)
{
    const std::vector<corpus_file> corpus = tiny_corpus();
    const std::vector<program_info> programs = compare::known_programs();
    const size_t pairs = corpus.size() * programs.size(), runs = 2;
    std::vector<std::string> lines = split_lines(result().err);
    // An exact count, so a warning or any other extra line on standard error fails here too.
    ASSERT_EQ(lines.size(), pairs * runs) << result().err;
    for (size_t i = 0; i < pairs * runs; ++i) {
        // With 4 files and 3 programs there would be 12 pairs and 24 lines: i = 13 is then pair 1,
        // the first file with the second program, in run 2, headed [14/24] and with 10 to go.
        size_t pair = i % pairs;
        char count[64], what[256], remaining[64];
        std::snprintf(count, sizeof count, "[%zu/%zu] ", i + 1, pairs * runs);
        std::snprintf(what, sizeof what, "corpus/%s with %s, run %zu of %zu ",
                      corpus[pair / programs.size()].name.c_str(), programs[pair % programs.size()].name.c_str(),
                      i / pairs + 1, runs);
        std::snprintf(remaining, sizeof remaining, "(%zu to go after this)", pairs * runs - i - 1);
        EXPECT_NE(lines[i].find(count), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(what), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(remaining), std::string::npos) << lines[i];
    }
}

// A program that does not do its job, in the place of the first program of
// the suite; the second, faithful, still runs after it.
struct fault_case {
    // Handed to the fake program through KELVORO_FAKE_MODE; the test also builds the case's name
    // from it.
    std::string mode;
    std::string round_trip;  // what the table must say
    std::string message;     // part of what standard error must say
    size_t runs;             // the runs begun before the fault ended the pair (of 2)
};

void PrintTo(const fault_case& c, std::ostream* os) { *os << c.mode; }

class FaultyProgram : public testing::TestWithParam<fault_case> {
    void SetUp() override { SKIP_UNLESS_TOOL_CAN_START(); }
};

TEST_P(FaultyProgram, IsReportedLoudlyAndTheComparisonGoesOn)
{
    const fault_case& c = GetParam();
    const std::vector<program_info> suite = suite_programs();
    ASSERT_GE(suite.size(), 2u);
    // The faulty program is the first, so its failure comes before the faithful one's turn and
    // shows whether the tool carries on.
    const std::string faulty = suite[0].name, faithful = suite[1].name;
    scratch_dir d;
    fake_every_program(d / "programs");
    write_file(d / "flat.bin", tiny_corpus()[1].data);
    fs::path pid_file = d / "fake.pid";
    // The timeout of 1 second matters for the hanging mode, which would otherwise hold up the
    // test. KELVORO_FAKE_ONLY limits the fault to one program although both names lead to the same
    // executable.
    tool_result r = run_tool({"--runs", "2", "--no-chart", "--timeout", "1", "--programs", "programs",
                              "--only", faulty + "," + faithful, "flat.bin"},
                             d.path(),
                             {"KELVORO_FAKE_MODE=" + c.mode, "KELVORO_FAKE_ONLY=" + faulty,
                              "KELVORO_FAKE_PID_FILE=" + pid_file.string()});
    EXPECT_FALSE(r.scratch_left);
    // A pair that failed takes no further round; the other one takes both.
    size_t faulty_runs = 0, faithful_runs = 0;
    for (const std::string& line : split_lines(r.err)) {
        // The text up to ", run " occurs in progress lines but not in the failure message, which
        // has a colon after the name. It also keeps a program whose name begins with another's
        // from being counted for it.
        faulty_runs += line.find(" with " + faulty + ", run ") != std::string::npos;
        faithful_runs += line.find(" with " + faithful + ", run ") != std::string::npos;
    }
    EXPECT_EQ(faulty_runs, c.runs) << r.err;
    EXPECT_EQ(faithful_runs, 2u) << r.err;
    // The rounds that a failed pair gives up must leave the count of what remains, or the last
    // line would not reach 0.
    EXPECT_NE(r.err.find("(0 to go after this)"), std::string::npos) << r.err;
    auto tables = markdown_tables(r.out);
    ASSERT_GE(tables.size(), 2u) << r.out;
    ASSERT_EQ(tables[0].size(), 2u);
    EXPECT_EQ(tables[0][0].at("round trip"), c.round_trip);
    EXPECT_EQ(tables[0][1].at("round trip"), "ok");
    // The faithful mode is the control: the same set-up without a fault must end with status 0 and
    // no alarm.
    if (c.round_trip == "ok") {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("WRONG"), std::string::npos) << r.err;
        return;
    }
    // Status 1 means that the comparison ran but a round trip went wrong; refused arguments give
    // 2.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.round_trip + ": flat.bin with " + faulty + ": " + c.message), std::string::npos)
        << r.err;
    // Two pairs, one file with two programs, however many rounds they took.
    EXPECT_NE(r.err.find("1 of 2 round trips went WRONG"), std::string::npos) << r.err;
    // The corpus line counts only what was restored.
    EXPECT_EQ(tables[1][0].at("files"), "0");
    EXPECT_EQ(tables[1][0].at("dec c/B"), "-");
    if (c.mode == "hang") {
        ASSERT_TRUE(fs::exists(pid_file));
        pid_t fake = static_cast<pid_t>(std::stol(read_text(pid_file)));
        // Signal 0 sends nothing and merely asks whether the process exists. A killed process that
        // nobody has waited for still exists in this sense, so ESRCH shows that the tool reaped it
        // as well.
        EXPECT_EQ(kill(fake, 0), -1) << "the hung program outlived its time";
        EXPECT_EQ(errno, ESRCH);
    }
}

// Faults that show in the first round end the pair there, so one run is counted. The unsteady mode
// needs two: its output is only recognised as unsteady when the second compressed file is held
// against the first.
INSTANTIATE_TEST_SUITE_P(Modes, FaultyProgram,
                         testing::Values(fault_case{"faithful", "ok", "", 2},
                                         fault_case{"wrong-bytes", "MISMATCH", "the restored file differs", 1},
                                         fault_case{"short", "MISMATCH", "the restored file differs", 1},
                                         fault_case{"decode-fails", "FAILED", "decoding: exit status 255", 1},
                                         fault_case{"crash", "FAILED", "decoding: killed by signal 6", 1},
                                         fault_case{"no-timing", "FAILED", "encoding: no 8-byte cycle count", 1},
                                         fault_case{"hang", "FAILED", "encoding: timed out", 1},
                                         fault_case{"unsteady", "FAILED",
                                                    "encoding run 2 wrote another compressed file than run 1: "
                                                    "as long, with other bytes",
                                                    2}),
                         [](const auto& info) {
                             // GoogleTest allows letters, digits and underscores in the name of a
                             // case, so "wrong-bytes" becomes "wrong_bytes".
                             std::string s = info.param.mode;
                             std::replace(s.begin(), s.end(), '-', '_');
                             return s;
                         });

// Which programs run: the whole table, the reference programs after the
// suite's, and what --only and --no-reference leave.
struct selection_case {
    std::string name;
    std::vector<std::string> args;
    // A function pointer, so the list is made when the test runs. suite_programs fits directly,
    // and a lambda without captures converts to it.
    std::vector<program_info> (*expected)();
};

void PrintTo(const selection_case& c, std::ostream* os) { *os << c.name; }

class Selection : public testing::TestWithParam<selection_case> {
    void SetUp() override { SKIP_UNLESS_TOOL_CAN_START(); }
};

TEST_P(Selection, RunsTheChosenProgramsInTheTablesOrder)
{
    const selection_case& c = GetParam();
    std::vector<program_info> expected = c.expected();
    if (expected.empty())
        GTEST_SKIP() << "this build has no reference programs";
    scratch_dir d;
    fake_every_program(d / "programs");
    write_file(d / "x", from_text("abc"));
    std::vector<std::string> args = {"--runs", "1", "--no-chart", "--programs", "programs", "--json", "o.json"};
    // The case's options go between the common ones and the file name, which comes last.
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("x");
    tool_result r = run_tool(args, d.path());
    ASSERT_EQ(r.status, 0) << r.err;
    json doc = json::parse(read_text(d / "o.json"));
    // There is one file and one run, so the JSON has one result per program and their sequence is
    // the order in which the table lists them.
    std::vector<std::string> ran, wanted;
    for (const json& result : doc.at("results"))
        ran.push_back(result.at("program"));
    for (const program_info& p : expected)
        wanted.push_back(p.name);
    EXPECT_EQ(ran, wanted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Selection,
    testing::Values(
        selection_case{"Default", {}, [] { return compare::known_programs(); }},
        selection_case{"NoReference", {"--no-reference"}, suite_programs}),
    [](const auto& info) { return info.param.name; });

// --only names its programs in any order, reference programs among them;
// they still run in the table's order, each in its section.
TEST(CompareSelection, OnlyTakesReferenceProgramsToo)
{
    SKIP_UNLESS_TOOL_CAN_START();
    std::vector<program_info> references = reference_programs();
    if (references.empty())
        GTEST_SKIP() << "this build has no reference programs";
    scratch_dir d;
    fake_every_program(d / "programs");
    write_file(d / "x", from_text("abc"));
    // The reference program is named first in --only and the suite's program second, the reverse
    // of the table's order, so following the argument's order would show.
    std::string suite_last = suite_programs().back().name;
    tool_result r = run_tool({"--runs", "1", "--no-chart", "--programs", "programs", "--only",
                              references.front().name + "," + suite_last, "x"},
                             d.path());
    ASSERT_EQ(r.status, 0) << r.err;
    auto tables = markdown_tables(r.out);
    ASSERT_GE(tables.size(), 2u);
    ASSERT_EQ(tables[0].size(), 1u);
    EXPECT_EQ(tables[0][0].at("program"), suite_last);
    ASSERT_EQ(tables[1].size(), 1u);
    EXPECT_EQ(tables[1][0].at("program"), references.front().name);

    // Naming one and leaving all out at once is a contradiction.
    r = run_tool({"--no-chart", "--programs", "programs", "--no-reference", "--only",
                  references.front().name, "x"},
                 d.path());
    // The directory is that of the first run, so the refusal is due to the options and not to a
    // missing file or program.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("which --no-reference leaves out"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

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
    write_file(d / "huge", {});
    // Resizing makes a sparse file, so it takes next to no disk space. Its size is one more than
    // the largest value of 32 bits.
    fs::resize_file(d / "huge", uint64_t(1) << 32);
    tool_result r = run_tool(c.args, d.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Nothing on standard output and no chart: the refusal has to come before any report. None of
    // the cases passes --no-chart, so a chart drawn in spite of the error would be noticed.
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.scratch_left);
    EXPECT_FALSE(fs::exists(d / "kelvoro-compare.svg"));
}

// MissingFile names a good file beside the missing one, so a single bad argument must stop the
// whole run.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    testing::Values(
        bad_input_case{"MissingFile", {"x", "missing"}, "missing: No such file or directory"},
        bad_input_case{"EmptyDirectory", {"nothing"}, "nothing: directory holds no files"},
        bad_input_case{"FileOf2To32Bytes", {"huge"}, "4294967296 bytes"},
        bad_input_case{"MissingProgram", {"--programs", "programs", "x"}, "not found in"},
        bad_input_case{"UnknownProgram", {"--only", "nosuch", "x"}, "no program called 'nosuch'"},
        bad_input_case{"NoRuns", {"--runs", "0", "x"}, "--runs takes a whole number"},
        bad_input_case{"NoTime", {"--timeout", "0", "x"}, "--timeout takes a number of seconds"},
        bad_input_case{"TimeNotANumber", {"--timeout=soon", "x"}, "--timeout takes a number of seconds"},
        bad_input_case{"ChartOfUnknownKind", {"--chart", "c.gif", "x"}, ".svg or .png"},
        bad_input_case{"NoReferenceTakesNoValue", {"--no-reference=1", "x"}, "takes no value"},
        bad_input_case{"UnknownOption", {"--fast", "x"}, "unknown option --fast"}),
    [](const auto& info) { return info.param.name; });

TEST(CompareInterrupt, KillsTheProgramAndRemovesItsScratchFiles)
{
    SKIP_UNLESS_TOOL_CAN_START();
    scratch_dir d;
    fake_every_program(d / "programs");
    write_file(d / "x", from_text("abc"));
    fs::path pid_file = d / "fake.pid";
    // Held as a tool_process, since the test needs the tool alive to send it a signal.
    tool_process tool({"--no-chart", "--programs", "programs", "--only", suite_programs()[0].name, "x"},
                      d.path(), {"KELVORO_FAKE_MODE=hang", "KELVORO_FAKE_PID_FILE=" + pid_file.string()});
    // Wait until the program has started and hangs.
    for (int i = 0; i < 6000 && !fs::exists(pid_file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above gives the program up to 6000 waits of 10 ms, a minute, so a slow machine does
    // not fail the test.
    ASSERT_TRUE(fs::exists(pid_file)) << "the hanging program never started";
    pid_t fake = static_cast<pid_t>(std::stol(read_text(pid_file)));
    // The signal goes to the tool's process alone, so the hanging program can only end because the
    // tool sees to it.
    kill(tool.pid(), SIGINT);
    tool_result r = tool.finish();
    // The tool must end by the signal itself and not by an ordinary exit, so that whoever started
    // it can see the interruption.
    EXPECT_EQ(r.signal, SIGINT) << r.err;
    EXPECT_FALSE(r.scratch_left);
    EXPECT_EQ(kill(fake, 0), -1) << "the program outlived the tool";
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(r.out, "");
}

struct chart_case {
    std::string name;
    std::string chart;        // the --chart argument
    bool hide_gnuplot;        // run with a PATH that has no gnuplot
    std::string starts_with;  // what the chart file begins with; empty: no file
};

void PrintTo(const chart_case& c, std::ostream* os) { *os << c.name; }

class Chart : public testing::TestWithParam<chart_case> {
    void SetUp() override { SKIP_UNLESS_TOOL_CAN_START(); }
};

TEST_P(Chart, IsDrawnWithGnuplotOrNamesWhatToInstall)
{
    const chart_case& c = GetParam();
    // Skipped where the chart cannot be drawn, except for the case that hides gnuplot, which works
    // on any machine.
    if (!c.hide_gnuplot && !compare::find_in_path("gnuplot"))
        GTEST_SKIP() << "gnuplot is not installed";
    scratch_dir d;
    fake_every_program(d / "programs");
    write_file(d / "flat.bin", tiny_corpus()[1].data);
    // PATH is pointed at a directory that is not created, so the search for gnuplot finds nothing.
    // The fake programs are still found, since --programs names their directory.
    std::vector<std::string> env;
    if (c.hide_gnuplot)
        env.push_back("PATH=" + (d / "nothing-here").string());
    tool_result r = run_tool({"--runs", "1", "--programs", "programs", "--chart", c.chart, "flat.bin"},
                             d.path(), env);
    // Also demanded without gnuplot: a chart that cannot be drawn does not make the comparison
    // fail.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(r.scratch_left);
    EXPECT_FALSE(markdown_tables(r.out).empty()) << "the table comes out either way";
    if (c.starts_with.empty()) {
        EXPECT_FALSE(fs::exists(d / c.chart));
        EXPECT_NE(r.err.find("apt-get install gnuplot-nox"), std::string::npos) << r.err;
        return;
    }
    std::string image = read_text(d / c.chart);
    EXPECT_EQ(image.compare(0, c.starts_with.size(), c.starts_with), 0) << image.substr(0, 64);
    // An SVG holds its labels as text that can be searched; in a PNG they are pixels, so the
    // signature has to do.
    if (c.chart.ends_with(".svg")) {
        for (const program_info& p : compare::known_programs())
            EXPECT_NE(image.find(p.name), std::string::npos) << "no label for " << p.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Chart,
                         testing::Values(chart_case{"Svg", "c.svg", false, "<?xml"},
                                         chart_case{"Png", "c.png", false, "\x89PNG"},
                                         chart_case{"NoGnuplot", "c.svg", true, ""}),
                         [](const auto& info) { return info.param.name; });

// The one run of the real programs: the default set, every program of the
// build, every round trip restored, every suite row with its model's cost.
TEST(CompareDefaultSet, EveryProgramRestoresEverySample)
{
    SKIP_UNLESS_TOOL_CAN_START();
    scratch_dir d;
    // Without a file argument the tool takes its default samples, and without --programs it has to
    // find the real programs itself.
    tool_result r = run_tool({"--runs", "1", "--no-chart", "--json", "o.json"}, d.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(r.scratch_left);
    json doc = json::parse(read_text(d / "o.json"));
    std::vector<compare::sample> samples = compare::default_samples();
    const std::vector<program_info>& programs = compare::known_programs();
    ASSERT_EQ(doc.at("results").size(), samples.size() * programs.size());
    for (size_t i = 0; i < doc.at("results").size(); ++i) {
        const json& t = doc.at("results")[i];
        EXPECT_EQ(t.at("file"), samples[i / programs.size()].name);
        EXPECT_EQ(t.at("program"), programs[i % programs.size()].name);
        EXPECT_EQ(t.at("source_bytes"), samples[i / programs.size()].data.size());
        EXPECT_EQ(t.at("round_trip"), "ok") << t.at("program") << " on " << t.at("file");
        // The equality works both ways: a suite row without a cost fails, and so does a reference
        // row with one.
        EXPECT_EQ(t.at("model_bits").is_null(), programs[i % programs.size()].reference);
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
    // The ranges are wide enough to leave the content some room but keep the kinds apart. The
    // upper bound of 3.0 for runs.bin follows from its eight values, as log2(8) = 3.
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
        // A non-empty file has one run more than it has changes between neighbours, so "aab" has
        // one change and 2 runs. The test j > 0 comes first and keeps j - 1 in range.
        size_t runs = 1;
        for (size_t j = 0; j < a[i].data.size(); ++j) {
            ++counts[a[i].data[j]];
            runs += j > 0 && a[i].data[j] != a[i].data[j - 1];
        }
        double h0 = compare::entropy_bound_bits(counts) / double(a[i].data.size());
        EXPECT_GE(h0, k.min_h0) << k.name;
        EXPECT_LE(h0, k.max_h0) << k.name;
        // The order-0 entropy depends on the counts alone and says nothing about order, so the
        // long runs need a check of their own. The division rounds down, which cannot lift an
        // average below 16 to 16.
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
    // In the last case the counts 3 and 1 make a total of 4: three times log2(4 / 3) and once
    // log2(4) = 2 come to about 3.245 bits.
    const std::vector<bound_case> cases = {
        {{}, 0},                          // an empty file
        {{{'z', 1000}}, 0},               // one value
        {{{'a', 5}, {'b', 5}}, 10},       // 1 bit each
        {flat, 256 * 3 * 8},              // every value equally often: 8 bits each
        {{{0, 3}, {1, 1}}, 3 * std::log2(4.0 / 3) + 2},
    };
    for (const bound_case& c : cases) {
        // Values that a case does not list stay at 0 and must add nothing, although the logarithm
        // of their share has no finite value.
        std::array<uint64_t, 256> counts{};
        for (auto [value, count] : c.counts)
            counts[static_cast<size_t>(value)] = count;
        EXPECT_NEAR(compare::entropy_bound_bits(counts), c.bits, 1e-9);
    }
}

}  // namespace
