// Sample data for the suite: kinds of input made from a size and a seed, the
// same bytes on every run, processor and standard library (integer arithmetic
// only). kelvoro-compare's built-in set, the benchmark and the tests all take
// their generated inputs from here.
//
// Every kind is a stream cut to the size asked for, so a sample is the first
// bytes of any longer sample of the same kind and seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace samples {

using bytes = std::vector<uint8_t>;

// splitmix64: a 64-bit counter stepped by the golden ratio and mixed, small
// and fast, and the same everywhere.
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
    // Uniform in [0, n), n >= 1: the top 32 bits scaled by n.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(((next() >> 32) * n) >> 32); }
    // Uniform in [lo, hi], lo <= hi < 2^32 - 1.
    uint32_t between(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }

private:
    uint64_t state_;
};

enum class kind {
    // English-like text: common English words drawn by Zipf's law, in
    // sentences with capitals, commas and closing marks, lines of at most 72
    // columns, paragraphs. About 4.1 bits a byte of order-0 entropy.
    text,
    // The bytes of compiled code and its data: runs of x86-64-like
    // instructions (opcodes, ModRM bytes, displacements, immediates), tables
    // of pointers, of small integers and of floats, zero padding and
    // NUL-terminated names. About 4.8 bits a byte.
    code,
    // A geometric distribution, each rank 2/3 as likely as the one before,
    // over a shuffle of the 256 values, so that the frequent bytes lie
    // anywhere in the alphabet. About 2.75 bits a byte.
    skewed,
    // Uniform random bytes: 8 bits a byte.
    uniform,
    // Runs of 16 to 8191 equal bytes, each of one of eight values.
    runs,
    // Zeros, with a random byte in about one place of 1000.
    sparse,
    // Every byte value in turn, 40 times over, then a slow drift up through
    // the alphabet, each byte one of four neighbours: the counts of an
    // adaptive model rescale again and again with different shapes.
    sweep,
};

inline constexpr kind all_kinds[] = {kind::text,    kind::code,   kind::skewed, kind::uniform,
                                     kind::runs,    kind::sparse, kind::sweep};

std::string_view name(kind k);

// The seed of kelvoro-compare's built-in set and of the benchmark's data.
inline constexpr uint64_t standard_seed = 0x4B454C564F524F;

// `size` bytes of kind `k`, drawn from a generator seeded with `seed`.
bytes make(kind k, size_t size, uint64_t seed = standard_seed);

}  // namespace samples
