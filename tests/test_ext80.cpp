// ext80 against a reference computed by other means, bit for bit, on the
// operands a range coder over extended precision produces and on the edges
// where rounding toward zero is easy to get wrong.
//
// The reference is the x87 unit itself under control word 0x0F7F. Where
// long double is IEEE binary128 (AArch64 and others), the reference is
// binary128 arithmetic rounded toward zero, cut to a 64-bit significand:
// truncating to 113 bits and then to 64 is the same as truncating to 64 at
// once, and the two formats share their exponent range.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "CODER/ext80.h"

namespace {

using image = ext80::x87_image;

std::string show(image x)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04X:%016" PRIX64, x.sign_exp, x.sig);
    return buf;
}

image img(const ext80& x) { return x.image(); }
ext80 val(image x) { return ext80::from_image(x); }

// ---------------------------------------------------------------------------
// The reference.

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
#define KELVORO_REFERENCE "x87"

long double to_ld(image x)
{
    long double r = 0;
    std::memcpy(&r, &x.sig, 8);
    std::memcpy(reinterpret_cast<char*>(&r) + 8, &x.sign_exp, 2);
    return r;
}

image from_ld(long double x)
{
    image r{};
    std::memcpy(&r.sig, &x, 8);
    std::memcpy(&r.sign_exp, reinterpret_cast<const char*>(&x) + 8, 2);
    return r;
}

// Each reference operation sets the control word, computes from memory into
// memory and restores the control word, all in one asm block, so that the
// compiler cannot move the arithmetic out of the mode.
#define X87_ENTER "fnstcw %[saved]\n\tfldcw %[mode]\n\t"
#define X87_LEAVE "\n\tfldcw %[saved]"

#define X87_BINARY(name, insn)                                                              \
    image name(image a, image b)                                                           \
    {                                                                                      \
        long double x = to_ld(a), y = to_ld(b), r;                                         \
        uint16_t saved;                                                                    \
        const uint16_t mode = 0x0F7F;                                                      \
        asm volatile(X87_ENTER "fldt %[y]\n\tfldt %[x]\n\t" insn                            \
                               " %%st(1), %%st\n\tfstpt %[r]\n\tfstp %%st(0)" X87_LEAVE    \
                     : [r] "=m"(r), [saved] "=m"(saved)                                    \
                     : [x] "m"(x), [y] "m"(y), [mode] "m"(mode)                            \
                     : "st", "st(1)");                                                     \
        return from_ld(r);                                                                 \
    }
// With x in st(0) and y in st(1), "fsub %st(1), %st" is st(0) = x - y.
X87_BINARY(ref_add, "fadd")
X87_BINARY(ref_sub, "fsub")
X87_BINARY(ref_mul, "fmul")
X87_BINARY(ref_div, "fdiv")

#define X87_LOAD(name, type, insn)                                                          \
    image name(type v)                                                                     \
    {                                                                                      \
        long double r;                                                                     \
        uint16_t saved;                                                                    \
        const uint16_t mode = 0x0F7F;                                                      \
        asm volatile(X87_ENTER insn " %[v]\n\tfstpt %[r]" X87_LEAVE                         \
                     : [r] "=m"(r), [saved] "=m"(saved)                                    \
                     : [v] "m"(v), [mode] "m"(mode)                                        \
                     : "st");                                                              \
        return from_ld(r);                                                                 \
    }
X87_LOAD(ref_from_int64, int64_t, "fildll")
X87_LOAD(ref_from_int32, int32_t, "fildl")
X87_LOAD(ref_from_float_bits, uint32_t, "flds")

#define X87_STORE(name, type, insn)                                                         \
    type name(image a)                                                                     \
    {                                                                                      \
        long double x = to_ld(a);                                                          \
        type r;                                                                            \
        uint16_t saved;                                                                    \
        const uint16_t mode = 0x0F7F;                                                      \
        asm volatile(X87_ENTER "fldt %[x]\n\t" insn " %[r]" X87_LEAVE                       \
                     : [r] "=m"(r), [saved] "=m"(saved)                                    \
                     : [x] "m"(x), [mode] "m"(mode)                                        \
                     : "st");                                                              \
        return r;                                                                          \
    }
X87_STORE(ref_to_int64, int64_t, "fistpll")
X87_STORE(ref_to_int32, int32_t, "fistpl")

image ref_trunc(image a)
{
    long double x = to_ld(a), r;
    uint16_t saved;
    const uint16_t mode = 0x0F7F;
    asm volatile(X87_ENTER "fldt %[x]\n\tfrndint\n\tfstpt %[r]" X87_LEAVE
                 : [r] "=m"(r), [saved] "=m"(saved)
                 : [x] "m"(x), [mode] "m"(mode)
                 : "st");
    return from_ld(r);
}

// Comparison does not round; the language's long double compare is the
// x87's own.
int ref_compare(image a, image b)
{
    long double x = to_ld(a), y = to_ld(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

#elif LDBL_MANT_DIG == 113
#define KELVORO_REFERENCE "binary128"

// binary128 layout: sign and 15-bit biased exponent (the same bias and the
// same normal range as the x87's) in the top 16 bits, then 112 fraction
// bits, with an implicit leading 1 for normals. Below the normal range both
// formats are denormal: binary128 counts in units of 2^-16494, the x87 in
// units of 2^-16445, 49 bits apart.
constexpr int denormal_gap = 49;

long double to_ld(image x)
{
    uint64_t hi = 0, lo = 0;
    int32_t e = x.sign_exp & 0x7FFF;
    if (e == 0) {
        unsigned __int128 frac = static_cast<unsigned __int128>(x.sig) << denormal_gap;
        hi = static_cast<uint64_t>(frac >> 64);
        lo = static_cast<uint64_t>(frac);
    } else {
        uint64_t frac = x.sig << 1;  // drop the integer bit
        hi = static_cast<uint64_t>(e) << 48 | frac >> 16;
        lo = frac << 48;
    }
    hi |= static_cast<uint64_t>(x.sign_exp >> 15) << 63;
    unsigned __int128 bits = static_cast<unsigned __int128>(hi) << 64 | lo;
    long double r;
    std::memcpy(&r, &bits, 16);
    return r;
}

// A binary128 value cut toward zero to the x87 format (exponents within its
// range, as every test operand gives).
image from_ld(long double x)
{
    unsigned __int128 bits;
    std::memcpy(&bits, &x, 16);
    uint64_t hi = static_cast<uint64_t>(bits >> 64);
    uint16_t sign = static_cast<uint16_t>(hi >> 63 << 15);
    int32_t e = static_cast<int32_t>(hi >> 48 & 0x7FFF);
    EXPECT_NE(e, 0x7FFF) << "binary128 infinity or NaN: outside the tested operands";
    unsigned __int128 frac = bits & ((static_cast<unsigned __int128>(1) << 112) - 1);
    if (e == 0)
        return {static_cast<uint64_t>(frac >> denormal_gap), sign};
    uint64_t sig = uint64_t{1} << 63 | static_cast<uint64_t>(frac >> 49);
    return {sig, static_cast<uint16_t>(sign | e)};
}

template <class F>
image toward_zero(F f)
{
    int saved = std::fegetround();
    std::fesetround(FE_TOWARDZERO);
    volatile long double r = f();
    std::fesetround(saved);
    return from_ld(r);
}

image ref_add(image a, image b)
{
    volatile long double x = to_ld(a), y = to_ld(b);
    return toward_zero([&] { return x + y; });
}
image ref_sub(image a, image b)
{
    volatile long double x = to_ld(a), y = to_ld(b);
    return toward_zero([&] { return x - y; });
}
image ref_mul(image a, image b)
{
    volatile long double x = to_ld(a), y = to_ld(b);
    return toward_zero([&] { return x * y; });
}
image ref_div(image a, image b)
{
    volatile long double x = to_ld(a), y = to_ld(b);
    return toward_zero([&] { return x / y; });
}
image ref_from_int64(int64_t v) { return from_ld(static_cast<long double>(v)); }
image ref_from_int32(int32_t v) { return from_ld(static_cast<long double>(v)); }
image ref_from_float_bits(uint32_t v)
{
    float f;
    std::memcpy(&f, &v, 4);
    return from_ld(static_cast<long double>(f));
}
image ref_trunc(image a) { return from_ld(std::trunc(to_ld(a))); }
int64_t ref_to_int64(image a)
{
    long double t = std::trunc(to_ld(a));
    return t >= -0x1p63L && t < 0x1p63L ? static_cast<int64_t>(t) : INT64_MIN;
}
int32_t ref_to_int32(image a)
{
    long double t = std::trunc(to_ld(a));
    return t >= -0x1p31L && t < 0x1p31L ? static_cast<int32_t>(t) : INT32_MIN;
}
int ref_compare(image a, image b)
{
    long double x = to_ld(a), y = to_ld(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

#endif

#ifdef KELVORO_REFERENCE

// ---------------------------------------------------------------------------
// Operands.

using rng_t = std::mt19937_64;

uint64_t bits_below(rng_t& rng, int n)  // uniform in [0, 2^n), n in 0..64
{
    return n == 0 ? 0 : rng() >> (64 - n);
}

image with_random_sign(rng_t& rng, image x)
{
    if (rng() & 1)
        x.sign_exp ^= 0x8000;
    return x;
}

// Whole numbers below 2^64, of every bit length, either sign (the coder's
// low end and code point are whole numbers offset into negative values).
image whole(rng_t& rng)
{
    uint64_t m = bits_below(rng, static_cast<int>(rng() % 65));
    return with_random_sign(rng, img(ext80(m)));
}

// A width divided by a total: the coder's quotient q.
image quotient(rng_t& rng)
{
    uint64_t width = bits_below(rng, 32 + static_cast<int>(rng() % 32)) | 1u << 31;
    uint32_t total = 1 + static_cast<uint32_t>(rng() % 65536);
    return ref_div(img(ext80(width)), img(ext80(total)));
}

// The quotient times a cumulative count: the coder's bounds bot and top.
image bound(rng_t& rng)
{
    uint32_t cum = static_cast<uint32_t>(rng() % 65537);
    return ref_mul(quotient(rng), img(ext80(cum)));
}

// Powers of two give and take a few units in the last place: 2^k + j and
// the largest values below 2^k, whole or fractional.
image near_power(rng_t& rng)
{
    uint64_t j = rng() % 4;
    int32_t k = static_cast<int32_t>(rng() % 160) - 80;
    bool above = rng() & 1;
    image x{above ? uint64_t{1} << 63 | j : ~uint64_t{0} - j,
            static_cast<uint16_t>(16383 + (above ? k : k - 1))};
    return with_random_sign(rng, x);
}

// Any significand, moderate exponents.
image general(rng_t& rng)
{
    image x{rng() | uint64_t{1} << 63, static_cast<uint16_t>(16383 - 100 + rng() % 201)};
    return with_random_sign(rng, x);
}

// Any finite value, denormals and the ends of the exponent range included.
image anywhere(rng_t& rng)
{
    uint16_t e = static_cast<uint16_t>(rng() % 0x7FFF);
    if (rng() % 8 == 0)
        e = static_cast<uint16_t>(rng() & 1 ? rng() % 80 : 0x7FFE - rng() % 80);
    uint64_t s = rng();
    s = e == 0 ? s >> 1 : s | uint64_t{1} << 63;
    return with_random_sign(rng, {s, e});
}

// Values where truncation and rounding toward zero are easy to get wrong.
std::vector<image> edges()
{
    std::vector<image> v;
    auto add = [&](image x) {
        v.push_back(x);
        x.sign_exp ^= 0x8000;
        v.push_back(x);
    };
    auto pow2 = [](int k) { return image{uint64_t{1} << 63, static_cast<uint16_t>(16383 + k)}; };
    auto below_pow2 = [](int k, uint64_t ulps) {  // 2^k - ulps units in the last place
        return image{~uint64_t{0} - (ulps - 1), static_cast<uint16_t>(16383 + k - 1)};
    };
    add({0, 0});
    for (int k : {-1, 0, 1, 16, 31, 32, 62, 63, 64, 65}) {
        add(pow2(k));
        for (uint64_t ulps : {1, 2, 3})
            add(below_pow2(k, ulps));
    }
    for (uint64_t n : {uint64_t{3}, uint64_t{65519}, uint64_t{65536}, uint64_t{0xFFFFFFFF},
                       uint64_t{1} << 63 | 1, uint64_t{1} << 63 | 2, uint64_t{1} << 63 | 3,
                       ~uint64_t{0} >> 1, ~uint64_t{0}})
        add(img(ext80(n)));
    // n + 0.999...: the largest value below n + 1 with n in the
    // significand's top bits.
    for (int k : {1, 3, 31, 32, 62}) {
        uint64_t n = (uint64_t{1} << k) + 5;
        int lead = 63 - k;  // bits left for the fraction
        add({n << lead | ((uint64_t{1} << lead) - 1), static_cast<uint16_t>(16383 + k)});
    }
    add({1, 0});                                       // smallest denormal
    add({uint64_t{1} << 63, 1});                       // smallest normal
    add({~uint64_t{0}, 0x7FFE});                       // largest finite
    return v;
}

struct source {
    const char* name;
    image (*draw)(rng_t&);
};

image edge(rng_t& rng)
{
    static const std::vector<image> all = edges();
    return all[rng() % all.size()];
}

const source sources[] = {
    {"whole", whole},     {"quotient", quotient}, {"bound", bound}, {"near_power", near_power},
    {"general", general}, {"anywhere", anywhere}, {"edge", edge},
};

image any_source(rng_t& rng) { return sources[rng() % std::size(sources)].draw(rng); }

// ---------------------------------------------------------------------------
// Checking.

// Collects mismatches and reports the first few with their operands.
class mismatches {
public:
    void check(bool equal, const std::function<std::string()>& describe)
    {
        if (equal)
            return;
        if (++count_ <= 5)
            ADD_FAILURE() << describe();
    }
    ~mismatches() { EXPECT_EQ(count_, 0u) << "mismatches in total"; }

private:
    uint64_t count_ = 0;
};

struct binary_op {
    const char* name;
    ext80 (*soft)(const ext80&, const ext80&);
    image (*ref)(image, image);
};

const binary_op binary_ops[] = {
    {"add", [](const ext80& a, const ext80& b) { return a + b; }, ref_add},
    {"sub", [](const ext80& a, const ext80& b) { return a - b; }, ref_sub},
    {"mul", [](const ext80& a, const ext80& b) { return a * b; }, ref_mul},
    {"div", [](const ext80& a, const ext80& b) { return a / b; }, ref_div},
};

bool is_zero(image x) { return (x.sign_exp & 0x7FFF) == 0 && x.sig == 0; }

void check_binary(mismatches& m, const binary_op& op, image a, image b)
{
    if (op.ref == ref_div && is_zero(b))
        return;  // an infinity or NaN on the x87: outside the type
    image want = op.ref(a, b);
    image got = img(op.soft(val(a), val(b)));
    m.check(got == want, [&] {
        return show(a) + " " + op.name + " " + show(b) + ": got " + show(got) + ", want " +
               show(want);
    });
}

constexpr int draws = 150000;

void PrintTo(const binary_op& op, std::ostream* os) { *os << op.name; }
void PrintTo(const source& src, std::ostream* os) { *os << src.name; }

class Ext80Arithmetic
    : public testing::TestWithParam<std::tuple<binary_op, source>> {};

TEST_P(Ext80Arithmetic, MatchesTheReferenceBitForBit)
{
    const auto& [op, src] = GetParam();
    rng_t rng(std::hash<std::string>{}(std::string(op.name) + src.name));
    mismatches m;
    for (int i = 0; i < draws; ++i) {
        check_binary(m, op, src.draw(rng), src.draw(rng));
        check_binary(m, op, src.draw(rng), any_source(rng));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Operands, Ext80Arithmetic,
    testing::Combine(testing::ValuesIn(binary_ops), testing::ValuesIn(sources)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

TEST(Ext80, EveryPairOfEdgesMatchesTheReference)
{
    const std::vector<image> all = edges();
    mismatches m;
    for (const binary_op& op : binary_ops)
        for (image a : all)
            for (image b : all)
                check_binary(m, op, a, b);
}

// Whole numbers divided by a divisor of theirs: the quotient is exact and
// must come out whole, neither a unit short nor a fraction off.
TEST(Ext80, ExactQuotientsMatchTheReference)
{
    rng_t rng(7);
    mismatches m;
    for (int i = 0; i < draws; ++i) {
        uint64_t b = 1 + bits_below(rng, 1 + static_cast<int>(rng() % 32));
        uint64_t k = bits_below(rng, 1 + static_cast<int>(rng() % 32));
        image a = img(ext80(b * k)), d = img(ext80(b));
        check_binary(m, binary_ops[3], a, d);
        m.check(val(a) / val(d) == ext80(k), [&] { return show(a) + " / " + show(d); });
    }
}

TEST(Ext80, ConversionsMatchTheReference)
{
    rng_t rng(11);
    mismatches m;
    std::vector<int64_t> ints = {0, 1, -1, INT64_MAX, INT64_MIN, INT64_MIN + 1, INT32_MAX,
                                 INT32_MIN, 0x7FFFFFFFFFFFFFFF, 0xFFFFFFFF};
    for (int i = 0; i < draws; ++i) {
        uint64_t m64 = bits_below(rng, static_cast<int>(rng() % 65));
        ints.push_back(static_cast<int64_t>(m64));
    }
    for (int64_t v : ints) {
        m.check(img(ext80(v)) == ref_from_int64(v), [&] { return "int64 " + std::to_string(v); });
        int32_t w = static_cast<int32_t>(v);
        m.check(img(ext80(w)) == ref_from_int32(w), [&] { return "int32 " + std::to_string(w); });
    }

    std::vector<uint32_t> floats = {0x5F000000, 0xDF000000, 0, 0x80000000, 1, 0x807FFFFF,
                                    0x00800000, 0x7F7FFFFF, 0x3F800000};
    for (int i = 0; i < draws; ++i) {
        uint32_t f = static_cast<uint32_t>(rng());
        if ((f >> 23 & 0xFF) != 0xFF)
            floats.push_back(f);
    }
    for (uint32_t f : floats)
        m.check(img(ext80::from_float_bits(f)) == ref_from_float_bits(f),
                [&] { return "float bits " + std::to_string(f); });
}

TEST(Ext80, TruncationsMatchTheReference)
{
    rng_t rng(13);
    std::vector<image> values = edges();
    for (int i = 0; i < draws; ++i)
        values.push_back(any_source(rng));
    // t / total just below and above whole numbers, and around the ends of
    // int32 and int64, with fractions .999...
    for (int k : {0, 1, 15, 30, 31, 32, 62, 63, 64})
        for (uint64_t ulps = 0; ulps < 4; ++ulps)
            for (uint16_t sign : {0, 0x8000}) {
                values.push_back({uint64_t{1} << 63 | ulps, static_cast<uint16_t>(sign | (16383 + k))});
                values.push_back({~uint64_t{0} - ulps, static_cast<uint16_t>(sign | (16383 + k - 1))});
            }
    mismatches m;
    for (image x : values) {
        ext80 v = val(x);
        m.check(v.to_int64() == ref_to_int64(x), [&] { return "to_int64 " + show(x); });
        m.check(v.to_int32() == ref_to_int32(x), [&] { return "to_int32 " + show(x); });
        m.check(img(v.trunc()) == ref_trunc(x), [&] { return "trunc " + show(x); });
    }
}

TEST(Ext80, ComparisonsMatchTheReference)
{
    rng_t rng(17);
    mismatches m;
    auto check = [&](image a, image b) {
        int want = ref_compare(a, b);
        ext80 x = val(a), y = val(b);
        int got = x < y ? -1 : x > y ? 1 : 0;
        bool consistent = (x == y) == (got == 0) && (x <= y) == (got <= 0) &&
                          (x >= y) == (got >= 0) && (x != y) == (got != 0);
        m.check(got == want && consistent, [&] { return show(a) + " <=> " + show(b); });
    };
    const std::vector<image> all = edges();
    for (image a : all)
        for (image b : all)
            check(a, b);
    for (int i = 0; i < draws; ++i) {
        image a = any_source(rng);
        check(a, any_source(rng));
        check(a, a);
        image next = a;  // a neighbour in the last place
        next.sig ^= 1;
        check(a, next);
    }
}

// ---------------------------------------------------------------------------
// The interval arithmetic of an extended-precision range coder, step by step
// in both: every value it forms must agree, so that errors cannot cancel or
// hide behind a later renormalisation.

struct ref_num {
    image v;
    friend ref_num operator+(ref_num a, ref_num b) { return {ref_add(a.v, b.v)}; }
    friend ref_num operator-(ref_num a, ref_num b) { return {ref_sub(a.v, b.v)}; }
    friend ref_num operator*(ref_num a, ref_num b) { return {ref_mul(a.v, b.v)}; }
    friend ref_num operator/(ref_num a, ref_num b) { return {ref_div(a.v, b.v)}; }
    friend bool operator<(ref_num a, ref_num b) { return ref_compare(a.v, b.v) < 0; }
};

image img(ref_num x) { return x.v; }
ref_num num(ref_num, int64_t i) { return {ref_from_int64(i)}; }
ref_num num_from_float(ref_num, uint32_t f) { return {ref_from_float_bits(f)}; }
int64_t whole_part(ref_num x) { return ref_to_int64(x.v); }

ext80 num(ext80, int64_t i) { return ext80(i); }
ext80 num_from_float(ext80, uint32_t f) { return ext80::from_float_bits(f); }
int64_t whole_part(const ext80& x) { return x.to_int64(); }

template <class T>
std::vector<image> interval_chain(uint64_t seed, int steps)
{
    rng_t rng(seed);
    std::vector<image> seen;
    T t{};
    const T base = num_from_float(t, 0x5F000000);  // 2^63
    const T bias = base + num(t, 1);
    const T word = num(t, int64_t{1} << 32);
    T range = num(t, INT64_MAX);
    T low = T{} - base;  // the low end, offset by -2^63
    T code = num(t, static_cast<int64_t>(rng() >> 1));
    for (int i = 0; i < steps; ++i) {
        int64_t total = 1 + static_cast<int64_t>(rng() % 65536);
        int64_t cum = static_cast<int64_t>(rng() % static_cast<uint64_t>(total));
        int64_t freq = 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(total - cum));
        T target = num(t, total) * code / range;  // the decoder's target
        T q = range / num(t, total);
        T top = q * num(t, cum + freq);
        T bot = q * num(t, cum);
        T d = (bot + bias) - base;
        low = low + d;
        code = code - d;
        range = top - d;
        for (const T& x : {target, q, top, bot, d, low, code, range})
            seen.push_back(img(x));
        seen.push_back({static_cast<uint64_t>(whole_part(target)), 0});
        if (range < num(t, int64_t{1} << 31)) {
            range = num(t, whole_part(range)) * word + num(t, 0xFFFFFFFF);
            int64_t v = whole_part(low) ^ INT64_MIN;  // low as an unsigned number, bits intact
            low = num(t, (v & 0x7FFFFFFF) << 32) - base;
            code = num(t, whole_part(code) & 0xFFFFFFFF) * word +
                   num(t, static_cast<int64_t>(rng() >> 32));
            seen.push_back(img(range));
            seen.push_back(img(low));
        }
    }
    return seen;
}

TEST(Ext80, IntervalArithmeticOfACoderMatchesTheReference)
{
    for (uint64_t seed : {1, 2, 3}) {
        std::vector<image> want = interval_chain<ref_num>(seed, 40000);
        std::vector<image> got = interval_chain<ext80>(seed, 40000);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], want[i]) << "value " << i << ": got " << show(got[i]) << ", want "
                                       << show(want[i]);
    }
}

#endif  // KELVORO_REFERENCE

// On every target, with no reference needed: what a coder relies on, checked
// against exact integer arithmetic.
TEST(Ext80, WholeNumberArithmeticIsExactAndQuotientsTruncate)
{
    std::mt19937_64 rng(19);
    for (int i = 0; i < 100000; ++i) {
        uint64_t a = rng() >> (rng() % 64), b = 1 + (rng() >> (rng() % 64));
        uint64_t half_a = a >> 1, half_b = b >> 1;
        EXPECT_EQ(ext80(half_a) + ext80(half_b), ext80(half_a + half_b));
        EXPECT_EQ(ext80(a) - ext80(b), -(ext80(b) - ext80(a)));
        EXPECT_EQ((ext80(half_a) - ext80(half_b)).to_int64(),
                  static_cast<int64_t>(half_a) - static_cast<int64_t>(half_b));
        uint32_t small = static_cast<uint32_t>(b);
        if (a >> 32 == 0) {
            EXPECT_EQ((ext80(static_cast<uint32_t>(a)) * ext80(small)).image(),
                      ext80(uint64_t{static_cast<uint32_t>(a)} * small).image());
        }

        // q = a / b truncated: q * b <= a < (q + 1 unit) * b, exactly.
        ext80 q = ext80(a) / ext80(b);
        if (a == 0) {
            EXPECT_TRUE(q.is_zero());
            continue;
        }
        int shift = 63 - q.exp;  // a * 2^shift against the significand
        ASSERT_GE(shift, 0);
        unsigned __int128 scaled = static_cast<unsigned __int128>(a) << shift;
        unsigned __int128 below = static_cast<unsigned __int128>(q.sig) * b;
        EXPECT_LE(below, scaled);
        EXPECT_LT(scaled - below, b) << a << " / " << b;
    }
}

}  // namespace
