// The reciprocals of the models' totals, for the division range / total of
// subbotin's decoder (CODER/subbotin.h).
//
// of(d) = floor((2^64 - 1) / d) + 1 is 2^64 / d rounded up, so of(d) * d =
// 2^64 + e with 0 <= e < d, and for every 32-bit n
//     n * of(d) / 2^64 = n / d + n * e / (d * 2^64),
// where the second term is less than 1 / d because n * e < 2^32 * d <= 2^64.
// n / d is floor(n / d) plus at most (d - 1) / d, so the high 64 bits of the
// 96-bit product n * of(d) are exactly floor(n / d), for 2 <= d <= 2^32 - 1.
// d = 1 has no such reciprocal (it would be 2^64).
//
// The table holds of(total) for the totals that the models pass once their
// counts are grown, 2^15 to 2^16 (every model halves its counts when total
// passes 65536 or 65519, and halving leaves total at about 2^15); smaller
// totals (the first bytes of a file, o0c_v2's steps among the unseen values)
// are divided. 32769 entries of 8 bytes, 256 KiB, in the read-only data of
// the programs that use it: computed by the compiler, never at run time.
#pragma once

#include <array>
#include <cstdint>

namespace total_reciprocal {

inline constexpr uint32_t first = 1u << 15;  // the least total with an entry
inline constexpr uint32_t last = 1u << 16;   // the greatest

constexpr uint64_t of(uint32_t d) { return ~uint64_t(0) / d + 1; }

// table[total - first] = of(total), for first <= total <= last.
extern const std::array<uint64_t, last - first + 1> table;

#if defined(__SIZEOF_INT128__)
// floor(n / d) from m = of(d), 2 <= d: the high half of the product.
inline uint32_t quotient(uint32_t n, uint64_t m)
{
    __extension__ typedef unsigned __int128 wide;
    return static_cast<uint32_t>(static_cast<wide>(n) * m >> 64);
}
#endif

}  // namespace total_reciprocal
