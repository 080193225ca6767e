// The files that kelvoro-compare codes: the user's files and directories, or
// the default sample set, and what is known of each before any program runs.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace compare {

namespace fs = std::filesystem;

using bytes = std::vector<uint8_t>;

// The programs keep the source length in a 32-bit header.
constexpr uint64_t size_limit = uint64_t(1) << 32;

struct source_file {
    std::string name;  // as shown in the outputs
    fs::path path;     // absolute
    uint64_t size = 0;
    double bound_bits = 0;  // the order-0 bound: size × H0, in bits
};

// n × H0 in bits for the byte histogram `counts` (n = the sum of the counts):
// the fewest bits that any coder of independent bytes with these frequencies
// needs, sum over byte values of c × log2(n / c).
double entropy_bound_bits(const std::array<uint64_t, 256>& counts);

// Reads the file once to find its size and its order-0 bound. Throws
// std::runtime_error when it cannot be read.
source_file scan_file(const std::string& name, const fs::path& path);

// Expands FILE and DIR arguments into the files to code, in the order given,
// each directory's regular files sorted by path. Every problem found (missing,
// unreadable, not a regular file, empty directory, 2^32 bytes or more) is
// appended to `problems` as one line; the files named by the other arguments
// are still returned.
std::vector<source_file> collect_inputs(const std::vector<std::string>& arguments,
                                        std::vector<std::string>& problems);

// Empty when the two files hold the same bytes; otherwise says where `actual`
// first departs from `expected`.
std::optional<std::string> difference(const fs::path& expected, const fs::path& actual);

// A file's length and a 64-bit hash of its bytes (FNV-1a), to tell whether
// a later file holds the same bytes without keeping the first one; empty
// when the file cannot be read.
struct fingerprint {
    uint64_t size = 0;
    uint64_t hash = 0;
    bool operator==(const fingerprint&) const = default;
};
std::optional<fingerprint> fingerprint_of(const fs::path& path);

// The default sample set, the same bytes on every run and every machine, made
// by the sample library from its standard seed: English-like text, code-like
// bytes, a skewed distribution, uniform random bytes, long runs and a file of
// a few bytes of text, each 1 MiB or less.
struct sample {
    std::string name;
    bytes data;
};
std::vector<sample> default_samples();

}  // namespace compare
