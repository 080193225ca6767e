#include "tools/compare/corpus.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>

#include "tools/compare/process.h"

namespace compare {

namespace {

constexpr size_t chunk = 1 << 20;

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

file_ptr open_for_reading(const fs::path& path) { return file_ptr(std::fopen(path.c_str(), "rb")); }

std::string reason(int error) { return std::strerror(error); }

// Checks one file named by the user or found in a directory; empty when fine.
std::string problem_with(const std::string& name, const fs::path& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return name + ": " + reason(errno);
    if (!S_ISREG(st.st_mode))
        return name + ": not a regular file";
    if (static_cast<uint64_t>(st.st_size) >= size_limit)
        return name + ": " + std::to_string(st.st_size) +
               " bytes; the programs take files of less than 4294967296 bytes (2^32)";
    if (!open_for_reading(path))
        return name + ": cannot be read: " + reason(errno);
    return "";
}

// A small deterministic generator (splitmix64), so that the samples are the
// same whatever the standard library.
class generator {
public:
    explicit generator(uint64_t seed) : state_(seed) {}
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n), n >= 1.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(((next() >> 32) * n) >> 32); }
    uint32_t between(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }

private:
    uint64_t state_;
};

// Picks an index with the given integer weights.
class weighted {
public:
    explicit weighted(const std::vector<uint32_t>& weights)
    {
        uint32_t sum = 0;
        for (uint32_t w : weights)
            cumulative_.push_back(sum += w);
    }
    size_t pick(generator& g) const
    {
        uint32_t x = g.below(cumulative_.back());
        return static_cast<size_t>(
            std::upper_bound(cumulative_.begin(), cumulative_.end(), x) - cumulative_.begin());
    }

private:
    std::vector<uint32_t> cumulative_;
};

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

// Words drawn by Zipf's law (weight 1/rank), in sentences of 4 to 18 words
// with an occasional comma, wrapped at 72 columns, in paragraphs.
bytes english_text(size_t size, generator& g)
{
    std::vector<uint32_t> weights;
    for (size_t rank = 1; rank <= words.size(); ++rank)
        weights.push_back(static_cast<uint32_t>(1000000 / rank));
    weighted zipf(weights);
    std::string text;
    size_t column = 0;
    while (text.size() < size) {
        uint32_t length = g.between(4, 18);
        for (uint32_t i = 0; i < length; ++i) {
            std::string word = words[zipf.pick(g)];
            if (i == 0)
                word[0] = static_cast<char>(word[0] - 'a' + 'A');
            if (i + 1 == length)
                word += g.below(12) == 0 ? "?" : ".";
            else if (g.below(8) == 0)
                word += ",";
            if (column > 0 && column + 1 + word.size() > 72) {
                text += '\n';
                column = 0;
            } else if (column > 0) {
                text += ' ';
                ++column;
            }
            text += word;
            column += word.size();
        }
        if (g.below(6) == 0) {
            text += "\n\n";
            column = 0;
        }
    }
    text.resize(size);
    return bytes(text.begin(), text.end());
}

void put_le32(bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Blocks of the kinds found in executables and data files: machine-code-like
// bytes with a few frequent opcodes, tables of small 32-bit integers, zero
// padding, NUL-terminated names and tables of floats.
bytes binary_data(size_t size, generator& g)
{
    const std::vector<uint8_t> opcodes = {0x48, 0x89, 0x8B, 0xE8, 0xFF, 0x00, 0x0F, 0x85,
                                          0x84, 0xC3, 0x83, 0x45, 0x24, 0x74, 0x75, 0xEB,
                                          0x31, 0xC0, 0x4C, 0x8D, 0x41, 0x5D, 0x55, 0x90};
    std::vector<uint32_t> opcode_weights;
    for (size_t i = 0; i < opcodes.size(); ++i)
        opcode_weights.push_back(static_cast<uint32_t>(opcodes.size() - i));
    weighted opcode(opcode_weights);
    bytes out;
    while (out.size() < size) {
        switch (g.below(5)) {
        case 0:
            for (uint32_t n = g.between(256, 4096); n > 0; --n)
                out.push_back(g.below(4) == 0 ? static_cast<uint8_t>(g.below(256))
                                              : opcodes[opcode.pick(g)]);
            break;
        case 1:
            for (uint32_t n = g.between(64, 1024); n > 0; --n)
                put_le32(out, g.below(uint32_t(1) << g.below(17)));
            break;
        case 2:
            out.insert(out.end(), g.between(16, 512), 0);
            break;
        case 3:
            for (uint32_t n = g.between(8, 64); n > 0; --n) {
                std::string name = words[g.below(static_cast<uint32_t>(words.size()))];
                name += "_" + words[g.below(static_cast<uint32_t>(words.size()))];
                out.insert(out.end(), name.begin(), name.end());
                out.push_back(0);
            }
            break;
        default:
            for (uint32_t n = g.between(32, 256), i = 0; i < n; ++i)
                put_le32(out, std::bit_cast<uint32_t>(static_cast<float>(i) * 0.25f + 1.0f));
            break;
        }
    }
    out.resize(size);
    return out;
}

// Geometric: value k with probability (1/3)(2/3)^k, about 2.75 bits a byte.
bytes skewed_data(size_t size, generator& g)
{
    bytes out(size);
    for (uint8_t& b : out) {
        uint8_t k = 0;
        while (k < 255 && g.below(3) != 0)
            ++k;
        b = k;
    }
    return out;
}

bytes random_data(size_t size, generator& g)
{
    bytes out(size);
    for (uint8_t& b : out)
        b = static_cast<uint8_t>(g.below(256));
    return out;
}

// Runs of 16 to 8191 equal bytes, each of one of eight values.
bytes run_data(size_t size, generator& g)
{
    const uint8_t values[] = {0x00, 0xFF, 0x20, 0x55, 0xAA, 0x0A, 0x7F, 0x80};
    bytes out;
    while (out.size() < size)
        out.insert(out.end(), g.between(16, 8191), values[g.below(8)]);
    out.resize(size);
    return out;
}

}  // namespace

double entropy_bound_bits(const std::array<uint64_t, 256>& counts)
{
    uint64_t n = 0;
    for (uint64_t c : counts)
        n += c;
    double bits = 0;
    for (uint64_t c : counts)
        if (c > 0)
            bits += static_cast<double>(c) * std::log2(static_cast<double>(n) / static_cast<double>(c));
    return bits;
}

source_file scan_file(const std::string& name, const fs::path& path)
{
    file_ptr f = open_for_reading(path);
    if (!f)
        throw std::runtime_error(name + ": cannot be read: " + reason(errno));
    std::array<uint64_t, 256> counts{};
    std::vector<uint8_t> buffer(chunk);
    uint64_t size = 0;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f.get())) > 0) {
        for (size_t i = 0; i < n; ++i)
            ++counts[buffer[i]];
        size += n;
        check_interrupt();
    }
    if (std::ferror(f.get()))
        throw std::runtime_error(name + ": read error");
    if (size >= size_limit)
        throw std::runtime_error(name + ": 2^32 bytes or more");
    return source_file{name, path, size, entropy_bound_bits(counts)};
}

std::vector<source_file> collect_inputs(const std::vector<std::string>& arguments,
                                        std::vector<std::string>& problems)
{
    std::vector<source_file> files;
    std::set<fs::path> seen;
    auto add = [&](const std::string& name, const fs::path& path) {
        std::string problem = problem_with(name, path);
        if (!problem.empty()) {
            problems.push_back(problem);
            return;
        }
        std::error_code ec;
        fs::path absolute = fs::absolute(path, ec);
        fs::path canonical = fs::weakly_canonical(absolute, ec);
        if (!seen.insert(ec ? absolute : canonical).second)
            return;  // the same file named twice is coded once
        files.push_back(source_file{name, absolute, 0, 0});
    };
    for (const std::string& argument : arguments) {
        fs::path path(argument);
        std::error_code ec;
        if (!fs::is_directory(path, ec)) {
            add(argument, path);
            continue;
        }
        std::vector<fs::path> found;
        fs::recursive_directory_iterator it(path, ec), end;
        for (; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec))
                found.push_back(it->path());
        if (ec) {
            problems.push_back(argument + ": cannot be read: " + ec.message());
            continue;
        }
        if (found.empty()) {
            problems.push_back(argument + ": directory holds no files");
            continue;
        }
        std::sort(found.begin(), found.end());
        for (const fs::path& p : found)
            add(p.generic_string(), p);
    }
    return files;
}

std::optional<std::string> difference(const fs::path& expected, const fs::path& actual)
{
    file_ptr a = open_for_reading(expected);
    file_ptr b = open_for_reading(actual);
    if (!a || !b)
        return std::string("cannot be read back: ") + reason(errno);
    std::vector<uint8_t> x(chunk), y(chunk);
    uint64_t offset = 0;
    for (;;) {
        size_t n = std::fread(x.data(), 1, x.size(), a.get());
        size_t m = std::fread(y.data(), 1, y.size(), b.get());
        size_t common = std::min(n, m);
        auto [p, q] = std::mismatch(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(common),
                                    y.begin());
        if (p != x.begin() + static_cast<std::ptrdiff_t>(common))
            return "first difference at byte " + std::to_string(offset + (p - x.begin()));
        offset += common;
        if (n != m) {
            // One file ended: count what the other still holds.
            std::FILE* longer = n > m ? a.get() : b.get();
            uint64_t rest = std::max(n, m) - common;
            size_t k;
            while ((k = std::fread(x.data(), 1, x.size(), longer)) > 0)
                rest += k;
            uint64_t expected_size = n > m ? offset + rest : offset;
            uint64_t actual_size = n > m ? offset : offset + rest;
            return std::to_string(actual_size) + " bytes where the source has " +
                   std::to_string(expected_size);
        }
        if (n == 0)
            return std::nullopt;
        check_interrupt();
    }
}

std::vector<sample> default_samples()
{
    generator g(0x4B454C564F524F);
    std::vector<sample> set;
    set.push_back({"text.txt", english_text(640 * 1024, g)});
    set.push_back({"binary.bin", binary_data(512 * 1024, g)});
    set.push_back({"skewed.bin", skewed_data(512 * 1024, g)});
    set.push_back({"random.bin", random_data(1024 * 1024, g)});
    set.push_back({"runs.bin", run_data(512 * 1024, g)});
    set.push_back({"tiny.txt", {'H', 'i', '!', '\n'}});
    return set;
}

}  // namespace compare
