// The fixed inputs of the benchmark, made deterministically from a seed so
// that every run and every machine times the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench_data {

using bytes = std::vector<uint8_t>;

// splitmix64: small, fast and the same everywhere.
struct rng {
    // The whole state is this one word, and any value of it works as a seed, zero included.
    uint64_t s;
    uint64_t next()
    {
        // The state only steps by an odd constant modulo 2^64, so it passes through all 2^64
        // values before repeating. The mixing below works on a copy and never feeds back into s.
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Scales the upper 32 bits of one draw by n and keeps the integer part, so the result lies in
    // [0, n) without a division: an upper half of 0x80000000 with n = 17 gives 8. The product of
    // two 32-bit values cannot overflow 64 bits. With n = 0 the result is 0, and a draw is still
    // used up.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>((next() >> 32) * n >> 32); }
    // Keeps 53 bits, as many as a double holds exactly, so the result is a multiple of 2^-53 in
    // [0, 1) and never reaches 1.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

// English-like text: words drawn from a frequency-ranked list of common
// English words with Zipf weights, sentences of 4 to 20 words with a capital
// first letter and a closing mark, some commas, lines wrapped at 72 columns.
inline bytes text(size_t n)
{
    // The position in this list is the rank that sets a word's weight, so reordering, adding or
    // removing words changes the generated text.
    static const char* const words[] = {
        "the", "of", "and", "to", "a", "in", "is", "it", "you", "that", "he", "was",
        "for", "on", "are", "with", "as", "I", "his", "they", "be", "at", "one", "have",
        "this", "from", "or", "had", "by", "not", "word", "but", "what", "some", "we",
        "can", "out", "other", "were", "all", "there", "when", "up", "use", "your",
        "how", "said", "an", "each", "she", "which", "do", "their", "time", "if", "will",
        "way", "about", "many", "then", "them", "write", "would", "like", "so", "these",
        "her", "long", "make", "thing", "see", "him", "two", "has", "look", "more", "day",
        "could", "go", "come", "did", "number", "sound", "no", "most", "people", "my",
        "over", "know", "water", "than", "call", "first", "who", "may", "down", "side",
        "been", "now", "find", "any", "new", "work", "part", "take", "get", "place",
        "made", "live", "where", "after", "back", "little", "only", "round", "man",
        "year", "came", "show", "every", "good", "me", "give", "our", "under", "name",
        "very", "through", "just", "form", "sentence", "great", "think", "say", "help",
        "low", "line", "differ", "turn", "cause", "much", "mean", "before", "move",
        "right", "boy", "old", "too", "same", "tell", "does", "set", "three", "want",
        "air", "well", "also", "play", "small", "end", "put", "home", "read", "hand",
        "port", "large", "spell", "add", "even", "land", "here", "must", "big", "high",
        "such", "follow", "act", "why", "ask", "men", "change", "went", "light", "kind",
        "off", "need", "house", "picture", "try", "us", "again", "animal", "point",
        "mother", "world", "near", "build", "self", "earth", "father", "head", "stand",
        "own", "page", "should", "country", "found", "answer", "school", "grow", "study",
        "still", "learn", "plant", "cover", "food", "sun", "four", "between", "state",
        "keep", "eye", "never", "last", "let", "thought", "city", "tree", "cross", "farm",
        "hard", "start", "might", "story", "saw", "far", "sea", "draw", "left", "late",
        "run", "while", "press", "close", "night", "real", "life", "few", "north",
        "open", "seem", "together", "next", "white", "children", "begin", "got", "walk",
        "example", "ease", "paper", "group", "always", "music", "those", "both", "mark",
        "often", "letter", "until", "mile", "river", "car", "feet", "care", "second",
        "book", "carry", "took", "science", "eat", "room", "friend", "began", "idea",
        "fish", "mountain", "stop", "once", "base", "hear", "horse", "cut", "sure",
        "watch", "color", "face", "wood", "main", "enough", "plain", "girl", "usual",
        "young", "ready", "above", "ever", "red", "list", "though", "feel", "talk",
        "bird", "soon", "body", "dog", "family", "direct", "pose", "leave", "song",
        "measure", "door", "product", "black", "short", "numeral", "class", "wind",
        "question", "happen", "complete", "ship", "area", "half", "rock", "order", "fire",
        "south", "problem", "piece", "told", "knew", "pass", "since", "top", "whole",
        "king", "space", "heard", "best", "hour", "better", "true", "during", "hundred",
        "five", "remember", "step", "early", "hold", "west", "ground", "interest",
        "reach", "fast", "verb", "sing", "listen", "six", "table", "travel", "less",
        "morning", "ten", "simple", "several", "vowel", "toward", "war", "lay", "against",
        "pattern", "slow", "center", "love", "person", "money", "serve", "appear", "road",
        "map", "rain", "rule", "govern", "pull", "cold", "notice", "voice", "unit",
        "power", "town", "fine", "certain", "fly", "fall", "lead", "cry", "dark",
        "machine", "note", "wait", "plan", "figure", "star", "box", "noun", "field",
        "rest", "correct", "able", "pound", "done", "beauty", "drive", "stood", "contain",
        "front", "teach", "week", "final", "gave", "green", "oh", "quick", "develop",
        "ocean", "warm", "free", "minute", "strong", "special", "mind", "behind", "clear",
        "tail", "produce", "fact", "street", "inch", "multiply", "nothing", "course",
        "stay", "wheel", "full", "force", "blue", "object", "decide", "surface", "deep",
        "moon", "island", "foot", "system", "busy", "test", "record", "boat", "common",
        "gold", "possible", "plane", "stead", "dry", "wonder", "laugh", "thousand", "ago",
        "ran", "check", "game", "shape", "equate", "hot", "miss", "brought", "heat",
        "snow", "tire", "bring", "yes", "distant", "fill", "east", "paint", "language",
        "among"};
    constexpr size_t count = sizeof words / sizeof words[0];
    // Cumulative Zipf weights 1/(rank + 1.5), searched by bisection.
    std::vector<double> cum(count);
    double sum = 0;
    // Running sums, strictly increasing: 0.667 for "the", 1.067 for "of", and so on. A u of 0.9
    // therefore picks "of". After the loop, sum is the total weight, which scales the draws.
    for (size_t i = 0; i < count; ++i)
        cum[i] = sum += 1.0 / (static_cast<double>(i) + 1.5);
    // Each generator here starts its own rng from a different fixed seed, so its output does not
    // depend on which others ran before. Within one, the order of the draws is part of the result:
    // an added or moved draw changes the bytes after it.
    rng r{1};
    std::string out;
    out.reserve(n + 64);
    // Zero words left means that the next word opens a sentence and must first draw its length.
    size_t column = 0, left_in_sentence = 0;
    bool capital = true;
    while (out.size() < n) {
        double u = r.unit() * sum;
        size_t lo = 0, hi = count - 1;
        // Finds the first index whose running sum is at least u. As hi starts at the last valid
        // index, lo stays inside the list even if rounding brings u up to sum.
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (cum[mid] < u)
                lo = mid + 1;
            else
                hi = mid;
        }
        std::string w = words[lo];
        // Gives 4 to 20, and the word just drawn counts as the first of them.
        if (left_in_sentence == 0)
            left_in_sentence = 4 + r.below(17);
        // The range test leaves "I", already a capital, as it is.
        if (capital && w[0] >= 'a' && w[0] <= 'z')
            w[0] = static_cast<char>(w[0] - 'a' + 'A');
        capital = false;
        // The last word gets a closing mark, 7 times in 8 a full stop, and can never get a comma,
        // which the other words get once in 9.
        if (--left_in_sentence == 0) {
            w += r.below(8) == 0 ? (r.below(2) ? "?" : "!") : ".";
            capital = true;
        } else if (r.below(9) == 0) {
            w += ",";
        }
        // The mark is already part of w, so the limit covers it, and the 1 is the space. From
        // column 66 a word of 5 characters ends at 72 and stays, while one of 6 would reach 73 and
        // starts a new line. Testing column > 0 keeps a separator from opening the text.
        if (column > 0 && column + 1 + w.size() > 72) {
            out += '\n';
            column = 0;
        } else if (column > 0) {
            out += ' ';
            ++column;
        }
        out += w;
        column += w.size();
    }
    // The loop stops only after a whole word, so the text is cut to exactly n bytes, possibly
    // inside a word.
    out.resize(n);
    return bytes(out.begin(), out.end());
}

// Machine-code-like bytes: a mix of the byte patterns of compiled x86-64 code
// (common opcodes and ModRM bytes, small displacements, 32-bit immediates and
// relative offsets with zero or 0xFF high bytes), tables of pointers and
// small integers, zero padding and short strings.
inline bytes binary(size_t n)
{
    // Within an entry's length, a zero is not emitted but marks a place for a random byte, so a
    // literal zero cannot be written here. Zeros beyond the length are only filler.
    static const uint8_t opcodes[][3] = {
        {0x48, 0x89, 0x00}, {0x48, 0x8B, 0x00}, {0x89, 0x00, 0x00}, {0x8B, 0x00, 0x00},
        {0x48, 0x83, 0x00}, {0xE8, 0x00, 0x00}, {0x0F, 0x84, 0x00}, {0x0F, 0x85, 0x00},
        {0x74, 0x00, 0x00}, {0x75, 0x00, 0x00}, {0xEB, 0x00, 0x00}, {0x31, 0xC0, 0x00},
        {0x48, 0x8D, 0x00}, {0x41, 0x5C, 0x00}, {0x5D, 0x00, 0x00}, {0xC3, 0x00, 0x00},
        {0x0F, 0xB6, 0x00}, {0x48, 0x85, 0x00}, {0x66, 0x0F, 0x1F}, {0x4C, 0x89, 0x00}};
    // Runs parallel to opcodes, one length per entry. Both must keep 20 entries to match the
    // r.below(20) that indexes them.
    static const uint8_t lengths[] = {3, 3, 2, 2, 3, 1, 2, 2, 1, 1, 1, 2, 3, 2, 1, 1, 3, 3, 3, 3};
    static const char* const strings[] = {"std::vector", "operator new", ".text", "GLIBC_2.14",
                                          "memcpy", "__cxa_throw", "basic_string", "main"};
    rng r{2};
    bytes out;
    out.reserve(n + 64);
    while (out.size() < n) {
        // The thresholds share out the items, not the bytes: a run of instructions is usually far
        // longer than a string.
        uint32_t kind = r.below(100);
        if (kind < 70) {  // a run of instructions
            for (uint32_t k = 4 + r.below(28); k > 0; --k) {
                uint32_t op = r.below(20);
                for (uint32_t i = 0; i < lengths[op]; ++i)
                    out.push_back(opcodes[op][i] ? opcodes[op][i] : uint8_t(0xC0 + r.below(64)));
                // Half of the instructions get no operand, a quarter one byte that is a multiple
                // of 8 up to 120, and a quarter four bytes.
                uint32_t operand = r.below(4);
                if (operand == 1) {
                    out.push_back(static_cast<uint8_t>(r.below(16) * 8));
                } else if (operand == 2) {
                    // The bit width is drawn first, 4 to 15, which favours small values and keeps
                    // v below 32768. The upper two bytes are thus zero or, after negation, 0xFF: 5
                    // is stored as 05 00 00 00 and its negative as FB FF FF FF.
                    uint32_t v = r.below(1u << (4 + r.below(12)));
                    if (r.below(3) == 0)
                        v = 0u - v;
                    for (int i = 0; i < 4; ++i)
                        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
                }
            }
        } else if (kind < 82) {  // a table of pointers
            // The entries of one table lie within 4096 of a shared base, so their upper bytes
            // mostly repeat, and the top five are zero.
            uint64_t base = 0x401000 + r.below(1u << 20);
            for (uint32_t k = 2 + r.below(14); k > 0; --k) {
                uint64_t v = base + r.below(1u << 12);
                for (int i = 0; i < 8; ++i)
                    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
            }
        } else if (kind < 90) {  // small integers
            for (uint32_t k = 2 + r.below(14); k > 0; --k) {
                // Values from 256 to 299 spill into the second byte: 299 is stored as 2B 01 00 00.
                uint32_t v = r.below(300);
                for (int i = 0; i < 4; ++i)
                    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
            }
        } else if (kind < 96) {  // alignment padding
            out.insert(out.end(), 1 + r.below(31), 0);
        } else {  // a string
            const char* s = strings[r.below(8)];
            while (*s)
                out.push_back(static_cast<uint8_t>(*s++));
            // Stores the terminator, at which the loop above stopped.
            out.push_back(0);
        }
    }
    // The last item may run past n, a run of instructions by as much as 216 bytes, and is cut
    // here.
    out.resize(n);
    return out;
}

// A skewed distribution: byte ranks drawn geometrically (each rank 0.85 times
// as likely as the one before), mapped through a fixed shuffle of the 256
// values so that the frequent bytes lie anywhere in the alphabet.
inline bytes skewed(size_t n)
{
    rng r{3};
    uint8_t value[256];
    for (int i = 0; i < 256; ++i)
        value[i] = static_cast<uint8_t>(i);
    // A Fisher-Yates shuffle: j may equal i, which leaves that value in place. Swapping keeps the
    // table a permutation, so no two ranks share a byte.
    for (int i = 255; i > 0; --i) {
        uint32_t j = r.below(static_cast<uint32_t>(i) + 1);
        uint8_t t = value[i];
        value[i] = value[j];
        value[j] = t;
    }
    bytes out(n);
    for (auto& b : out) {
        uint32_t rank = 0;
        // Each draw stops with probability 0.15, so rank 0 has 0.15, rank 1 0.1275, and so on. The
        // bound keeps the index inside the table and gives rank 255 the whole remaining tail.
        while (rank < 255 && r.unit() >= 0.15)
            ++rank;
        b = value[rank];
    }
    return out;
}

// Uniform random bytes.
inline bytes uniform(size_t n)
{
    rng r{4};
    bytes out(n);
    for (size_t i = 0; i < n; i += 8) {
        // One draw fills eight bytes, lowest first by shifts, so the host's byte order does not
        // matter. For n = 13 the second draw supplies only five.
        uint64_t v = r.next();
        for (size_t k = 0; k < 8 && i + k < n; ++k)
            out[i + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    return out;
}

// n values spread uniformly over [lo, hi].
inline std::vector<uint32_t> divisors(size_t n, uint32_t lo, uint32_t hi)
{
    rng r{5};
    std::vector<uint32_t> out(n);
    // Both ends are included, so lo must not exceed hi, and hi - lo + 1 must fit in 32 bits: the
    // full 32-bit range would wrap it to 0 and make each value lo.
    for (auto& d : out)
        d = lo + r.below(hi - lo + 1);
    return out;
}

}  // namespace bench_data
