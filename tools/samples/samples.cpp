/*
 * Builds deterministic test inputs by turning a seed and a size into bytes of a chosen kind. A
 * call to make seeds a fresh generator and looks the kind up in a constant table of names and
 * function pointers, then runs the function found there. Each of those functions takes its
 * randomness only from the generator passed in, so the order and number of draws is part of the
 * output: adding, dropping or swapping one changes the bytes after it. The size decides only where
 * a stream stops, never what it draws earlier, which keeps a short sample a prefix of a longer
 * one.
 */
#include "tools/samples/samples.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <string>
#include <utility>

namespace samples {

// No expression below draws twice where C++ leaves the order of evaluation
// to the compiler (the arguments of a call, the operands of +): such draws
// go to statements of their own, so that every compiler makes the same bytes.

namespace {

// Picks an index with the given integer weights.
class weighted {
public:
    // Needs at least one nonzero weight, and a total that fits in 32 bits.
    explicit weighted(const std::vector<uint32_t>& weights)
    {
        uint32_t sum = 0;
        for (uint32_t w : weights)
            cumulative_.push_back(sum += w);
    }
    // Draws x below the total and finds the first running sum above it. Weights 60, 10, 8 give
    // sums 60, 70, 78: x = 59 picks index 0, x = 60 picks index 1. An entry of weight 0 repeats
    // the sum before it and is never picked.
    size_t pick(generator& g) const
    {
        uint32_t x = g.below(cumulative_.back());
        return static_cast<size_t>(
            std::upper_bound(cumulative_.begin(), cumulative_.end(), x) - cumulative_.begin());
    }

private:
    std::vector<uint32_t> cumulative_;
};

// Common English words, most frequent first.
const std::vector<std::string> words = {
    "the", "of", "and", "to", "a", "in", "is", "it", "you", "that", "he", "was", "for", "on",
    "are", "with", "as", "his", "they", "be", "at", "one", "have", "this", "from", "or", "had",
    "by", "not", "word", "but", "what", "some", "we", "can", "out", "other", "were", "all",
    "there", "when", "up", "use", "your", "how", "said", "an", "each", "she", "which", "do",
    "their", "time", "if", "will", "way", "about", "many", "then", "them", "write", "would",
    "like", "so", "these", "her", "long", "make", "thing", "see", "him", "two", "has", "look",
    "more", "day", "could", "go", "come", "did", "number", "sound", "no", "most", "people",
    "my", "over", "know", "water", "than", "call", "first", "who", "may", "down", "side",
    "been", "now", "find", "any", "new", "work", "part", "take", "get", "place", "made",
    "live", "where", "after", "back", "little", "only", "round", "man", "year", "came",
    "show", "every", "good", "me", "give", "our", "under", "name", "very", "through", "just",
    "form", "sentence", "great", "think", "say", "help", "low", "line", "differ", "turn",
    "cause", "much", "mean", "before", "move", "right", "boy", "old", "too", "same", "tell",
    "does", "set", "three", "want", "air", "well", "also", "play", "small", "end", "put",
    "home", "read", "hand", "port", "large", "spell", "add", "even", "land", "here", "must",
    "big", "high", "such", "follow", "act", "why", "ask", "men", "change", "went", "light",
    "kind", "off", "need", "house", "picture", "try", "us", "again", "animal", "point",
    "mother", "world", "near", "build", "self", "earth", "father", "head", "stand", "own",
    "page", "should", "country", "found", "answer", "school", "grow", "study", "still",
    "learn", "plant", "cover", "food", "sun", "four", "between", "state", "keep", "eye",
    "never", "last", "let", "thought", "city", "tree", "cross", "farm", "hard", "start",
    "might", "story", "saw", "far", "sea", "draw", "left", "late", "run", "while", "press",
    "close", "night", "real", "life", "few", "north"};

// Sentences of 4 to 18 words drawn with weight 1/rank, the first capitalised,
// an occasional comma, a full stop or now and then a question mark; words
// wrapped at 72 columns; a blank line after about one sentence in six.
bytes text(size_t size, generator& g)
{
    std::vector<uint32_t> weights;
    // Integer division keeps the weights identical everywhere: 1000000, 500000, 333333 and so on.
    // They add up to a few million, well within 32 bits.
    for (size_t rank = 1; rank <= words.size(); ++rank)
        weights.push_back(static_cast<uint32_t>(1000000 / rank));
    const weighted zipf(weights);
    std::string out;
    out.reserve(size + 128);
    size_t column = 0;
    while (out.size() < size) {
        uint32_t length = g.between(4, 18);
        for (uint32_t i = 0; i < length; ++i) {
            std::string word = words[zipf.pick(g)];
            // Relies on every entry of the list being nonempty and starting with a lowercase
            // letter.
            if (i == 0)
                word[0] = static_cast<char>(word[0] - 'a' + 'A');
            // The mark is attached before the wrap test, so it counts towards the line's width.
            if (i + 1 == length)
                word += g.below(12) == 0 ? "?" : ".";
            else if (g.below(8) == 0)
                word += ",";
            // The 1 is the space that would precede the word: at column 66 a word of 5 characters
            // ends exactly at 72 and stays, one of 6 starts a new line.
            if (column > 0 && column + 1 + word.size() > 72) {
                out += '\n';
                column = 0;
            } else if (column > 0) {
                out += ' ';
                ++column;
            }
            out += word;
            column += word.size();
        }
        if (g.below(6) == 0) {
            out += "\n\n";
            // Without the reset the next paragraph would begin with a space. When no blank line is
            // drawn, the next sentence continues on the same line.
            column = 0;
        }
    }
    out.resize(size);
    return bytes(out.begin(), out.end());
}

// Appends the low count bytes of v, lowest first, whatever the byte order of the host. A count
// above 8 would shift by 64 or more, which is undefined.
void put_le(bytes& out, uint64_t v, int count)
{
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Blocks of the kinds found in executables, each block's kind drawn by weight.
bytes code(size_t size, generator& g)
{
    // The opcode bytes of common instructions; 0 marks a ModRM byte (register
    // forms, 0xC0 to 0xFF).
    static const uint8_t opcodes[][3] = {
        {0x48, 0x89, 0x00}, {0x48, 0x8B, 0x00}, {0x89, 0x00, 0x00}, {0x8B, 0x00, 0x00},
        {0x48, 0x83, 0x00}, {0xE8, 0x00, 0x00}, {0x0F, 0x84, 0x00}, {0x0F, 0x85, 0x00},
        {0x74, 0x00, 0x00}, {0x75, 0x00, 0x00}, {0xEB, 0x00, 0x00}, {0x31, 0xC0, 0x00},
        {0x48, 0x8D, 0x00}, {0x41, 0x5C, 0x00}, {0x5D, 0x00, 0x00}, {0xC3, 0x00, 0x00},
        {0x0F, 0xB6, 0x00}, {0x48, 0x85, 0x00}, {0x66, 0x0F, 0x1F}, {0x4C, 0x89, 0x00}};
    // The bytes used from each row above; zeros past that length are filler, not ModRM markers.
    // The two tables must stay the same length.
    static const uint8_t lengths[] = {3, 3, 2, 2, 3, 1, 2, 2, 1, 1, 1, 2, 3, 2, 1, 1, 3, 3, 3, 3};
    constexpr uint32_t opcode_count = sizeof lengths;
    // The enumerators index the weights on the next line, so both must keep the same order.
    enum block { instructions, pointers, integers, floats, padding, names };
    const weighted blocks({60, 10, 8, 8, 7, 7});
    const uint32_t word_count = static_cast<uint32_t>(words.size());
    bytes out;
    out.reserve(size + 8192);
    while (out.size() < size) {
        switch (blocks.pick(g)) {
        case instructions:
            for (uint32_t k = g.between(4, 31); k > 0; --k) {
                uint32_t op = g.below(opcode_count);
                for (uint32_t i = 0; i < lengths[op]; ++i)
                    out.push_back(opcodes[op][i] ? opcodes[op][i]
                                                 : static_cast<uint8_t>(0xC0 + g.below(64)));
                // Draws 0 and 3 add nothing, leaving about half of the instructions without an
                // operand.
                switch (g.below(4)) {
                case 1:  // an 8-bit displacement, a multiple of 8
                    out.push_back(static_cast<uint8_t>(g.below(16) * 8));
                    break;
                case 2: {  // a 32-bit immediate or relative offset, often negative
                    // The bit width is drawn first, which makes small values far more common than
                    // an even draw below 32768 would.
                    uint32_t v = g.below(uint32_t(1) << g.between(4, 15));
                    // Unsigned subtraction wraps to the two's complement form: v = 16 is written
                    // as F0 FF FF FF.
                    put_le(out, g.below(3) == 0 ? 0u - v : v, 4);
                    break;
                }
                default:
                    break;
                }
            }
            break;
        case pointers: {
            // The pointers of one table lie within 4096 bytes of a shared base and stay below
            // 2^24, so their upper five bytes are zero.
            uint64_t base = 0x401000 + g.below(uint32_t(1) << 20);
            for (uint32_t k = g.between(2, 15); k > 0; --k)
                put_le(out, base + g.below(uint32_t(1) << 12), 8);
            break;
        }
        case integers:
            // The exponent runs from 0 to 16, so values stay below 65536 and the upper two bytes
            // are zero.
            for (uint32_t k = g.between(8, 256); k > 0; --k)
                put_le(out, g.below(uint32_t(1) << g.below(17)), 4);
            break;
        case floats:
            // The values 1.0, 1.25, 1.5 and so on are exact in binary, so no rounding can vary
            // between machines.
            for (uint32_t n = g.between(8, 128), i = 0; i < n; ++i)
                put_le(out, std::bit_cast<uint32_t>(static_cast<float>(i) * 0.25f + 1.0f), 4);
            break;
        case padding:
            out.insert(out.end(), g.between(1, 64), 0);
            break;
        default:
            for (uint32_t k = g.between(1, 16); k > 0; --k) {
                std::string name = words[g.below(word_count)];
                name += "_" + words[g.below(word_count)];
                out.insert(out.end(), name.begin(), name.end());
                out.push_back(0);
            }
            break;
        }
    }
    out.resize(size);
    return out;
}

bytes skewed(size_t size, generator& g)
{
    uint8_t value[256];
    for (int i = 0; i < 256; ++i)
        value[i] = static_cast<uint8_t>(i);
    // A Fisher-Yates shuffle: each position from the top down swaps with one at or below it,
    // possibly itself.
    for (uint32_t i = 255; i > 0; --i)
        std::swap(value[i], value[g.below(i + 1)]);
    bytes out(size);
    for (uint8_t& b : out) {
        size_t rank = 0;
        // Goes on with probability 2/3, so rank 0 has chance 1/3 and rank 1 has 2/9. The cap at
        // 255 keeps the index inside the table and collects the remaining tail.
        while (rank < 255 && g.below(3) != 0)
            ++rank;
        b = value[rank];
    }
    return out;
}

bytes uniform(size_t size, generator& g)
{
    bytes out;
    out.reserve(size + 8);
    // Whole 8-byte draws, cut afterwards: a size of 10 takes two draws and drops 6 bytes.
    while (out.size() < size)
        put_le(out, g.next(), 8);
    out.resize(size);
    return out;
}

bytes runs(size_t size, generator& g)
{
    static const uint8_t values[] = {0x00, 0xFF, 0x20, 0x55, 0xAA, 0x0A, 0x7F, 0x80};
    bytes out;
    out.reserve(size + 8192);
    while (out.size() < size) {
        uint32_t length = g.between(16, 8191);
        // Neighbouring runs may draw the same value and merge into a longer one.
        out.insert(out.end(), length, values[g.below(8)]);
    }
    out.resize(size);
    return out;
}

bytes sparse(size_t size, generator& g)
{
    bytes out(size, 0);
    // The second draw happens only on a hit, and it can itself give 0.
    for (uint8_t& b : out)
        if (g.below(1000) == 0)
            b = static_cast<uint8_t>(g.below(256));
    return out;
}

bytes sweep(size_t size, generator& g)
{
    constexpr size_t rounds = 40;
    bytes out(size);
    // The first 10240 bytes repeat 0 to 255 and draw nothing. After that the base rises by one
    // about every 143 bytes and wraps at 256; at i = 10240 it is 71, giving bytes 71 to 74.
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(i < 256 * rounds ? i : i * 7 / 1000 + g.below(4));
    return out;
}

// The kinds in the order of their enumerators.
struct maker {
    std::string_view name;
    bytes (*make)(size_t size, generator& g);
};
// Indexed by the enumerator's value, so a new kind needs its row at the matching position.
constexpr maker makers[] = {{"text", text},     {"code", code}, {"skewed", skewed},
                            {"uniform", uniform}, {"runs", runs}, {"sparse", sparse},
                            {"sweep", sweep}};
// Checks that all_kinds lists the enumerators as 0, 1, 2 and so on, and that both tables have
// equal length. It does not compare the rows of makers with the kinds, so their order must be kept
// by hand.
constexpr bool in_enumerator_order()
{
    for (size_t i = 0; i < std::size(all_kinds); ++i)
        if (static_cast<size_t>(all_kinds[i]) != i)
            return false;
    return std::size(makers) == std::size(all_kinds);
}
static_assert(in_enumerator_order());

// The index is not checked: k must be one of the declared enumerators.
const maker& maker_of(kind k) { return makers[static_cast<size_t>(k)]; }

}  // namespace

// The view points at a string literal and stays valid for the whole program.
std::string_view name(kind k) { return maker_of(k).name; }

bytes make(kind k, size_t size, uint64_t seed)
{
    // A new generator for each call means no state carries over, so equal arguments give equal
    // bytes in whatever order samples are made.
    generator g(seed);
    return maker_of(k).make(size, g);
}

}  // namespace samples
