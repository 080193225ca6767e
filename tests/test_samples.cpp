// The sample library: every kind is fixed by its size and seed, and has the
// statistics and the structure that its description claims.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <string>

#include "tools/compare/corpus.h"
#include "tools/samples/samples.h"

namespace {

using samples::bytes;
using samples::kind;

// Order-0 entropy in bits per byte: the bound for the whole buffer, taken from its byte counts
// alone, divided by its length. The buffer must not be empty, since the length is the divisor.
double h0(const bytes& b)
{
    std::array<uint64_t, 256> counts{};
    for (uint8_t x : b)
        ++counts[x];
    return compare::entropy_bound_bits(counts) / static_cast<double>(b.size());
}

// The reference sequences of splitmix64: the samples, and with them the
// fingerprints of the files that the tests and the README rely on, depend
// on every constant of the generator.
TEST(SamplesGenerator, GivesSplitmix64sSequence)
{
    samples::generator zero(0);
    EXPECT_EQ(zero.next(), 0xE220A8397B1DCDAFu);
    samples::generator g(1234567);
    // The values are consecutive outputs of one generator, so their order matters as much as their
    // values.
    for (uint64_t expected : {6457827717110365317u, 3203168211198807973u, 9817491932198370423u,
                              4593380528125082431u, 16408922859458223821u})
        EXPECT_EQ(g.next(), expected);
}

TEST(SamplesGenerator, DrawsEveryValueOfItsRangeAndNoOther)
{
    struct range_case {
        uint32_t lo, hi;
    };
    for (range_case c : {range_case{0, 0}, range_case{0, 1}, range_case{4, 18},
                         range_case{32768, 32800}, range_case{250, 255}}) {
        samples::generator g(c.lo * 31 + c.hi);
        std::set<uint32_t> seen;
        for (int i = 0; i < 5000; ++i) {
            // The range 0..0 goes through below(1), which may only give 0; the other ranges go
            // through between, whose two ends are both included.
            uint32_t v = c.hi == 0 ? g.below(1) : g.between(c.lo, c.hi);
            ASSERT_GE(v, c.lo);
            ASSERT_LE(v, c.hi);
            seen.insert(v);
        }
        // Every draw was already held inside the range, so a full count of distinct values means
        // that none was missed. The widest range has 33 values, so 5000 draws leave practically no
        // chance of missing one by luck.
        EXPECT_EQ(seen.size(), c.hi - c.lo + 1) << c.lo << ".." << c.hi;
    }
    samples::generator g(9);
    // The largest bound that 32 bits can hold; the bound itself must not be drawn.
    for (int i = 0; i < 5000; ++i)
        ASSERT_LT(g.below(0xFFFFFFFFu), 0xFFFFFFFFu);
}

// Same size and seed, same bytes; a shorter sample is the start of a longer
// one; another seed gives other bytes.
TEST(Samples, AreFixedBySizeAndSeedAndCutFromOneStream)
{
    for (kind k : samples::all_kinds) {
        SCOPED_TRACE(std::string(samples::name(k)));
        const bytes whole = samples::make(k, 100000, 7);
        ASSERT_EQ(whole.size(), 100000u);
        // A second call must repeat the first, so no state may carry over from one call to the
        // next.
        EXPECT_EQ(samples::make(k, 100000, 7), whole);
        for (size_t n : {size_t{0}, size_t{1}, size_t{4}, size_t{1000}, size_t{65537}}) {
            const bytes part = samples::make(k, n, 7);
            ASSERT_EQ(part.size(), n);
            // Only part's length is compared, which needs whole to be at least as long; each n is
            // below 100000. For n = 0 this holds trivially and the size check above does the work.
            EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin())) << n << " bytes";
        }
        EXPECT_NE(samples::make(k, 100000, 8), whole);
    }
}

TEST(Samples, HaveTheOrder0EntropyOfTheirKind)
{
    struct band {
        kind k;
        double min_h0, max_h0;  // bits per byte
    };
    // Some bands follow from the distribution. Shares falling by 2/3 from 1/3 give about 2.755
    // bits, inside the skewed band; eight values give at most log2(8) = 3 bits, the limit for
    // runs; 256 values give at most 8.
    const band bands[] = {
        {kind::text, 4.0, 4.3},    {kind::code, 4.5, 5.2},     {kind::skewed, 2.70, 2.80},
        {kind::uniform, 7.998, 8}, {kind::runs, 2.5, 3.0},     {kind::sparse, 0.005, 0.04},
        {kind::sweep, 7.99, 8},
    };
    // A kind added to the library needs a row here too.
    ASSERT_EQ(std::size(bands), std::size(samples::all_kinds));
    for (const band& b : bands)
        for (uint64_t seed : {uint64_t{1}, uint64_t{2}, samples::standard_seed}) {
            SCOPED_TRACE(std::string(samples::name(b.k)) + " seed " + std::to_string(seed));
            double bits = h0(samples::make(b.k, 256 * 1024, seed));
            EXPECT_GE(bits, b.min_h0);
            EXPECT_LE(bits, b.max_h0);
        }
}

TEST(Samples, TextIsSentencesOfWordsInLinesOf72Columns)
{
    const bytes b = samples::make(kind::text, 200000, 3);
    const std::string s(b.begin(), b.end());
    size_t letters = std::count_if(s.begin(), s.end(), [](char c) {
        return std::islower(static_cast<unsigned char>(c)) || c == ' ';
    });
    EXPECT_GT(letters, s.size() * 9 / 10);
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(s[0])));
    size_t line = 0, paragraphs = 0, sentences = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n') {
            // The length leaves out the newline; an empty line gives 0.
            EXPECT_LE(i - line, 72u) << "line at byte " << line;
            // A newline right after another is an empty line, which ends a paragraph. The test of
            // i keeps the first byte from looking before the string.
            paragraphs += i > 0 && s[i - 1] == '\n';
            line = i + 1;
        }
        // A sentence that ends at a line's end has a newline in place of the space, so it is
        // neither checked nor counted. The bound on i + 2 covers both bytes read ahead.
        if ((s[i] == '.' || s[i] == '?') && i + 2 < s.size() && s[i + 1] != '\n') {
            ++sentences;
            EXPECT_EQ(s[i + 1], ' ') << "at byte " << i;
            EXPECT_TRUE(std::isupper(static_cast<unsigned char>(s[i + 2]))) << "at byte " << i;
        }
    }
    EXPECT_GT(sentences, 1000u);
    EXPECT_GT(paragraphs, 100u);
}

TEST(Samples, CodeIsZerosOpcodesAndNames)
{
    const bytes b = samples::make(kind::code, 200000, 3);
    std::array<size_t, 256> counts{};
    for (uint8_t x : b)
        ++counts[x];
    EXPECT_GT(counts[0x00], b.size() / 4);  // padding, high bytes of small numbers
    EXPECT_GT(counts[0x48], b.size() / 50);  // the REX.W prefix of 64-bit instructions
    EXPECT_GT(counts[0xC3], b.size() / 200);  // returns
    size_t names = 0;  // word_word, NUL-terminated
    for (size_t i = 1; i + 1 < b.size(); ++i)
        if (b[i] == '_' && std::islower(b[i - 1]) && std::islower(b[i + 1])) {
            // Scans the letters after the underscore and counts the name only if a zero byte stops
            // them. In "ab_cd" with its NUL, i is 2 and end stops at 5. A name with several
            // underscores counts once, at its last one.
            size_t end = i + 1;
            while (end < b.size() && std::islower(b[end]))
                ++end;
            names += end < b.size() && b[end] == 0;
        }
    EXPECT_GT(names, 50u);
}

TEST(Samples, SkewedIsGeometricOverAShuffledAlphabet)
{
    std::set<uint8_t> most_frequent;
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        const bytes b = samples::make(kind::skewed, 300000, seed);
        std::array<size_t, 256> counts{};
        for (uint8_t x : b)
            ++counts[x];
        // Sorted in a copy, because counts must stay indexed by byte value for the search for the
        // most frequent byte below.
        std::array<size_t, 256> by_rank = counts;
        std::sort(by_rank.begin(), by_rank.end(), std::greater<>());
        // Each rank 2/3 as frequent as the one before.
        for (int rank = 0; rank < 6; ++rank) {
            double ratio = double(by_rank[rank + 1]) / double(by_rank[rank]);
            EXPECT_NEAR(ratio, 2.0 / 3, 0.05) << "rank " << rank << " seed " << seed;
        }
        // With a ratio of 2/3 the shares sum to 1 only if the first is 1 - 2/3 = 1/3.
        EXPECT_NEAR(double(by_rank[0]) / double(b.size()), 1.0 / 3, 0.01);
        most_frequent.insert(static_cast<uint8_t>(
            std::max_element(counts.begin(), counts.end()) - counts.begin()));
    }
    // Two seeds may share a most frequent byte by chance, so it is enough that the four do not all
    // agree.
    EXPECT_GT(most_frequent.size(), 1u) << "the alphabet is not shuffled by the seed";
}

TEST(Samples, RunsAreLongRunsOfEightValues)
{
    const bytes b = samples::make(kind::runs, 300000, 3);
    std::set<uint8_t> values(b.begin(), b.end());
    EXPECT_EQ(values.size(), 8u);
    size_t start = 0, count = 0;
    // Goes one step past the end to close the last run; the size is tested first, so b[i] is not
    // read there. Neighbouring runs of the same value would count as one.
    for (size_t i = 1; i <= b.size(); ++i)
        if (i == b.size() || b[i] != b[i - 1]) {
            if (i < b.size()) {  // the last run may be cut short
                EXPECT_GE(i - start, 16u) << "run at byte " << start;
            }
            ++count;
            start = i;
        }
    EXPECT_GT(count, 30u);
}

TEST(Samples, SparseIsZerosWithAFewOtherBytes)
{
    const bytes b = samples::make(kind::sparse, 500000, 3);
    size_t others = std::count_if(b.begin(), b.end(), [](uint8_t x) { return x != 0; });
    // The limits lie 150 either side of 500, which is one nonzero byte in 1000.
    EXPECT_GT(others, 350u);
    EXPECT_LT(others, 650u);
}

TEST(Samples, SweepGoesThroughTheAlphabetThenDrifts)
{
    const bytes b = samples::make(kind::sweep, 200000, 3);
    // The first 40 passes go through all 256 values in order.
    for (size_t i = 0; i < 256 * 40; ++i)
        ASSERT_EQ(b[i], i % 256) << "at byte " << i;
    std::set<uint8_t> neighbours;
    for (size_t i = 256 * 40; i < b.size(); ++i) {
        // Takes away the drift, 7 values per 1000 bytes, modulo 256, leaving an offset of 0 to 3.
        // At i = 10240 the drift is 71680 / 1000 = 71, so bytes 71 to 74 pass. The cast handles
        // wrapping: with a drift of 255, byte 1 gives 2.
        uint8_t step = static_cast<uint8_t>(b[i] - i * 7 / 1000);
        ASSERT_LT(step, 4) << "at byte " << i;
        neighbours.insert(step);
    }
    EXPECT_EQ(neighbours.size(), 4u);
}

}  // namespace
