// The reciprocals of the models' totals, for the division range / total of
// the byte coders' decoders (CODER/subbotin.h, CODER/shindler.h): both form
// their target as (code - low) / (range / total), through target() below.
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

#include "CODER/coder.h"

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

// target() below for a total whose reciprocal is m, of(total). On x86-64
// with BMI2 the multiplication (mulx) and the division that follows it are
// one block, so that the quotient goes from the one to the other in a
// register: as two statements, g++ 12 may store it to the stack and divide
// by the copy in memory (it did so in o0c_vs4's decoder), which loses the
// gain or turns it into a loss. Elsewhere, and on x86-64 without BMI2, the
// same arithmetic in C++ (quotient()); without a 128-bit type, only the
// division.
KELVORO_STEP uint32_t target_by(uint32_t x, uint32_t range, const uint64_t& m, uint32_t& quotient)
{
#if defined(__x86_64__) && defined(__BMI2__)
    uint64_t q;
    uint64_t high = range;  // mulx's implicit operand, then the remainder
    uint32_t t = x;
    asm("mulx %[m], %[q], %[q]\n\t"  // q = the high half of range * m
        "xorl %k[high], %k[high]\n\t"
        "divl %k[q]"                   // t = x / q
        : [q] "=&r"(q), [high] "+d"(high), [t] "+a"(t)
        : [m] "m"(m)
        : "cc");
    quotient = static_cast<uint32_t>(q);
    return t;
#else
    quotient = total_reciprocal::quotient(range, m);
    return x / quotient;
#endif
}
#endif

// The decoder's two divisions: quotient = range / total, and x / quotient
// returned; range >= total. The totals of the table go through their
// reciprocal, which takes the first division off the decoder's chain of
// dependent steps (a multiplication of 4 cycles for a division of about
// 10, AMD EPYC, family 25, model 1); the smaller totals are divided.
KELVORO_STEP uint32_t target(uint32_t x, uint32_t range, uint32_t total, uint32_t& quotient)
{
#if defined(__SIZEOF_INT128__)
    if (total >= first) [[likely]]
        return target_by(x, range, table[total - first], quotient);
#endif
    quotient = range / total;
    return x / quotient;
}

}  // namespace total_reciprocal
