// ext80: the 80-bit extended format of the x87 unit (sign, 15-bit exponent,
// 64-bit significand with explicit integer bit), computed in software with
// the precision and rounding of x87 control word 0x0F7F: every result is
// rounded to a 64-bit significand, toward zero.
//
// It gives a coder that needs x87 arithmetic the same results on processors
// without an x87 unit. Only the operations such a coder uses are provided:
// conversion from integers and from single-precision bits, + - * /,
// comparison, truncation to a whole number and to int32 / int64.
//
// Representation: value = (-1)^neg * sig * 2^(exp - 63). A nonzero value is
// kept normalised (bit 63 of sig set), so exp is the power of two of its
// leading bit; zero is sig == 0 with exp == zero_exp, below every other
// exponent, so that magnitudes order by (exp, sig).
//
// Where the results are bit for bit those of the x87 unit under 0x0F7F:
//  * every operation on finite operands whose exact result, rounded toward
//    zero, is finite. That includes everything a range coder over whole
//    numbers below 2^64 and their quotients can form: sums, differences,
//    products of such numbers (below 2^128) and quotients by a divisor of at
//    least 1. Signed zeros follow the x87 (x - x is +0 under this rounding).
//  * results below the normal range (magnitude under 2^-16382) come out as
//    the x87's denormals; results above it become the largest finite value,
//    as rounding toward zero does on the x87 with overflow masked.
//  * truncation to int64 / int32 behaves like fistp under this control word:
//    toward zero, and a value that does not fit gives the "integer
//    indefinite" 0x8000000000000000 / 0x80000000 instead of trapping.
// Where they differ: there are no infinities and no NaNs. Division by zero
// (x87: infinity, or NaN for 0/0) gives the largest finite value with the
// sign of the quotient, and 0/0 gives +0. Neither can come from the
// operands above; they keep every later operation defined.
#pragma once

#include <bit>
#include <cassert>
#include <compare>
#include <concepts>
#include <cstdint>

struct ext80 {
    using u128 = unsigned __int128;

    static constexpr int32_t max_exp = 16383;   // largest normal exponent
    static constexpr int32_t min_exp = -16382;  // smallest normal exponent
    static constexpr int32_t zero_exp = -(1 << 20);

    uint64_t sig = 0;
    int32_t exp = zero_exp;
    uint32_t neg = 0;  // 0 or 1

    constexpr ext80() = default;

    // Exact for every integer type of up to 64 bits (fild, or fild plus a
    // correction for unsigned values of 2^63 and more: the same value). Not
    // explicit, because no integer loses anything on the way, just as with
    // the x87's own type.
    template <std::integral I>
        requires(sizeof(I) <= 8)
    constexpr ext80(I x)
    {
        uint64_t m = static_cast<uint64_t>(x);
        if constexpr (std::is_signed_v<I>) {
            if (x < 0) {
                neg = 1;
                m = 0 - m;
            }
        }
        if (m != 0) {
            int lz = std::countl_zero(m);
            sig = m << lz;
            exp = 63 - lz;
        }
    }

    // A single-precision value given by its bits (fld m32: exact). Infinities
    // and NaNs are outside the type; they are asserted against and read as
    // the largest finite value.
    static constexpr ext80 from_float_bits(uint32_t f)
    {
        uint32_t sign = f >> 31;
        uint32_t e = (f >> 23) & 0xFF;
        uint64_t m = f & 0x7FFFFF;
        if (e == 0xFF) {
            assert(!"infinity or NaN");
            return largest(sign);
        }
        if (e == 0) {
            if (m == 0)
                return zero(sign);
            int lz = std::countl_zero(m);
            return make(sign, m << lz, -86 - lz);  // m * 2^-149
        }
        return make(sign, (m | 0x800000) << 40, static_cast<int32_t>(e) - 127);
    }

    // The x87 memory image: significand (bits 0-63) and sign + biased
    // exponent (bits 64-79).
    struct x87_image {
        uint64_t sig;
        uint16_t sign_exp;
        bool operator==(const x87_image&) const = default;
    };

    constexpr x87_image image() const
    {
        uint16_t s = static_cast<uint16_t>(neg << 15);
        if (sig == 0)
            return {0, s};
        if (exp < min_exp)
            return {sig >> (min_exp - exp), s};
        return {sig, static_cast<uint16_t>(s | (exp + max_exp))};
    }

    // From an x87 image holding a finite value: normals, zeros, denormals
    // and pseudo-denormals. Unnormals (integer bit clear with a nonzero
    // exponent, which the x87 rejects as operands) and infinities / NaNs are
    // asserted against.
    static constexpr ext80 from_image(x87_image x)
    {
        uint32_t sign = x.sign_exp >> 15;
        int32_t e = x.sign_exp & 0x7FFF;
        assert(e != 0x7FFF);
        if (e == 0) {
            if (x.sig == 0)
                return zero(sign);
            int lz = std::countl_zero(x.sig);
            return make(sign, x.sig << lz, min_exp - lz);
        }
        assert(x.sig >> 63);
        return make(sign, x.sig, e - max_exp);
    }

    constexpr bool is_zero() const { return sig == 0; }

    constexpr ext80 operator-() const
    {
        ext80 r = *this;
        r.neg ^= 1;
        return r;
    }

    friend constexpr ext80 operator+(const ext80& a, const ext80& b) { return add(a, b, b.neg); }
    friend constexpr ext80 operator-(const ext80& a, const ext80& b) { return add(a, b, b.neg ^ 1); }

    friend constexpr ext80 operator*(const ext80& a, const ext80& b)
    {
        uint32_t sign = a.neg ^ b.neg;
        if (a.sig == 0 || b.sig == 0)
            return zero(sign);
        // Both significands have bit 63 set: the product lies in
        // [2^126, 2^128). Keeping its top 64 bits truncates it.
        u128 p = static_cast<u128>(a.sig) * b.sig;
        int32_t e = a.exp + b.exp;
        uint64_t hi = static_cast<uint64_t>(p >> 64);
        if (hi >> 63)
            return finish(sign, hi, e + 1);
        return finish(sign, static_cast<uint64_t>(p >> 63), e);
    }

    friend constexpr ext80 operator/(const ext80& a, const ext80& b)
    {
        uint32_t sign = a.neg ^ b.neg;
        if (b.sig == 0) {
            assert(!"division by zero");
            return a.sig == 0 ? zero(0) : largest(sign);
        }
        if (a.sig == 0)
            return zero(sign);
        // The dividend is placed so that the integer quotient lies in
        // [2^63, 2^64); integer division drops the remainder, which is
        // exactly truncation toward zero.
        int32_t e = a.exp - b.exp;
        u128 n;
        if (a.sig >= b.sig) {
            n = static_cast<u128>(a.sig) << 63;
        } else {
            n = static_cast<u128>(a.sig) << 64;
            e -= 1;
        }
        return finish(sign, static_cast<uint64_t>(n / b.sig), e);
    }

    ext80& operator+=(const ext80& b) { return *this = *this + b; }
    ext80& operator-=(const ext80& b) { return *this = *this - b; }
    ext80& operator*=(const ext80& b) { return *this = *this * b; }
    ext80& operator/=(const ext80& b) { return *this = *this / b; }

    // Ordered as the x87 compares: -0 equals +0.
    friend constexpr bool operator==(const ext80& a, const ext80& b) { return compare(a, b) == 0; }
    friend constexpr std::weak_ordering operator<=>(const ext80& a, const ext80& b)
    {
        int c = compare(a, b);
        return c < 0 ? std::weak_ordering::less
                     : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
    }

    // Whole part, toward zero (frndint under rounding toward zero); the sign
    // of a value that truncates to zero is kept.
    constexpr ext80 trunc() const
    {
        if (exp >= 63 || sig == 0)
            return *this;
        if (exp < 0)
            return zero(neg);
        ext80 r = *this;
        r.sig &= ~uint64_t{0} << (63 - exp);
        return r;
    }

    // fistp m64 under rounding toward zero.
    constexpr int64_t to_int64() const
    {
        if (exp < 0)
            return 0;
        if (exp >= 63)
            return INT64_MIN;  // -2^63 itself, or the integer indefinite
        uint64_t m = sig >> (63 - exp);
        return static_cast<int64_t>(neg ? 0 - m : m);
    }

    // fistp m32 under rounding toward zero.
    constexpr int32_t to_int32() const
    {
        if (exp < 0)
            return 0;
        if (exp >= 31)
            return INT32_MIN;  // -2^31 itself, or the integer indefinite
        uint32_t m = static_cast<uint32_t>(sig >> (63 - exp));
        return static_cast<int32_t>(neg ? 0 - m : m);
    }

private:
    static constexpr ext80 make(uint32_t sign, uint64_t s, int32_t e)
    {
        ext80 r;
        r.sig = s;
        r.exp = e;
        r.neg = sign;
        return r;
    }

    static constexpr ext80 zero(uint32_t sign) { return make(sign, 0, zero_exp); }
    static constexpr ext80 largest(uint32_t sign) { return make(sign, ~uint64_t{0}, max_exp); }

    // A normalised, already truncated significand s with exponent e, brought
    // into the format's exponent range.
    static constexpr ext80 finish(uint32_t sign, uint64_t s, int32_t e)
    {
        assert(s >> 63);
        if (e >= min_exp && e <= max_exp) [[likely]]
            return make(sign, s, e);
        if (e > max_exp)
            return largest(sign);
        // Below the normal range only the bits at or above 2^-16445 remain:
        // truncating the truncated significand again is the same as
        // truncating the exact value once.
        int32_t lost = min_exp - e;
        if (lost >= 64)
            return zero(sign);
        return make(sign, s & (~uint64_t{0} << lost), e);
    }

    // |a| < |b|
    static constexpr bool magnitude_below(const ext80& a, const ext80& b)
    {
        return a.exp != b.exp ? a.exp < b.exp : a.sig < b.sig;
    }

    static constexpr int compare(const ext80& a, const ext80& b)
    {
        if (a.sig == 0 && b.sig == 0)
            return 0;
        if (a.neg != b.neg)
            return a.neg ? -1 : 1;
        int c = magnitude_below(a, b) ? -1 : (a.exp == b.exp && a.sig == b.sig) ? 0 : 1;
        return a.neg ? -c : c;
    }

    // a + (-1)^bneg * |b|. Operands less than 64 places apart, which is
    // what a range coder adds and subtracts, take 64-bit arithmetic; the
    // general 128-bit window is left for the rest.
    static constexpr ext80 add(const ext80& a, const ext80& b, uint32_t bneg)
    {
        ext80 big = a, small = b;
        small.neg = bneg;
        if (magnitude_below(a, small)) {
            big = small;
            small = a;
        }
        if (small.sig == 0) {
            if (big.sig != 0)
                return big;
            return zero(big.neg & small.neg);  // -0 + -0 is -0, otherwise +0
        }

        uint32_t shift = static_cast<uint32_t>(big.exp - small.exp);
        if (big.neg == small.neg) {
            // Bits shifted out below the larger significand cannot reach the
            // 64 bits that are kept, so truncating the sum of what remains
            // truncates the exact sum. From 64 places down the smaller value
            // is below one unit of the larger and leaves it as it is.
            if (shift >= 64)
                return big;
            uint64_t s = big.sig + (small.sig >> shift);
            if (s < big.sig)  // carry out of bit 63
                return finish(big.neg, s >> 1 | uint64_t{1} << 63, big.exp + 1);
            return finish(big.neg, s, big.exp);
        }

        if (shift < 64) {
            // The exact difference of the two significands in 128 bits: the
            // larger one in the top half, the smaller one shifted into place.
            // It is normalised and its top 64 bits are kept, which truncates.
            uint64_t below = shift ? small.sig << (64 - shift) : 0;
            uint64_t hi = big.sig - (small.sig >> shift) - (below != 0);
            if (hi >> 63) [[likely]]
                return finish(big.neg, hi, big.exp);
            uint64_t lo = 0 - below;
            if (hi == 0 && lo == 0)
                return zero(0);  // x - x is +0 when rounding toward zero
            int lz = hi ? std::countl_zero(hi) : 64 + std::countl_zero(lo);
            u128 d = (static_cast<u128>(hi) << 64 | lo) << lz;
            return finish(big.neg, static_cast<uint64_t>(d >> 64), big.exp - lz);
        }

        // Further apart, the larger significand fills the top half of a
        // 128-bit window, the smaller one is shifted into place, and whatever
        // falls below the window is only noted (sticky).
        u128 wa = static_cast<u128>(big.sig) << 64;
        u128 wb = 0;
        bool sticky = true;
        if (shift < 128) {
            wb = (static_cast<u128>(small.sig) << 64) >> shift;
            sticky = shift > 64 && (small.sig << (128 - shift)) != 0;
        }

        // The exact difference lies strictly between wa - wb - 1 and wa - wb
        // when sticky bits were lost, and truncation then lands on the
        // integer below. It is at least 2^127 - 2^64, never 0.
        u128 d = wa - wb - (sticky ? 1 : 0);
        uint64_t hi = static_cast<uint64_t>(d >> 64);
        int lz = hi ? std::countl_zero(hi) : 64 + std::countl_zero(static_cast<uint64_t>(d));
        d <<= lz;
        return finish(big.neg, static_cast<uint64_t>(d >> 64), big.exp - lz);
    }
};
