// o0c_vs4-cld-a writes the same files whichever arithmetic a build uses (the
// x87 unit, or the software ext80 on any processor), and reads them back.
//
// Each input's compressed file, and what the decoder makes of damaged files,
// must match the fingerprints below, which were taken from the x87 build.
// Every build of the suite runs this test: the normal x86 build, the one that
// forces the software path on x86, and the aarch64 cross build. A build whose
// encoder reproduces a fingerprint writes exactly the x87 build's file, so
// its decoder, which must restore the input from it, reads that file too.
//
// The inputs are made with integer arithmetic only, so that they are the
// same bytes on every processor and standard library.
#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "programs.h"

namespace {

struct splitmix {
    uint64_t s;
    uint64_t next()
    {
        uint64_t z = (s += 0x9E3779B97F4A7C15);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        return z ^ (z >> 31);
    }
};

bytes uniform(size_t n, uint64_t seed)
{
    splitmix r{seed};
    bytes b(n);
    for (auto& x : b)
        x = static_cast<uint8_t>(r.next());
    return b;
}

// Value k with probability 2^-(k+1), then spread over a few neighbours.
bytes geometric(size_t n, uint64_t seed)
{
    splitmix r{seed};
    bytes b(n);
    for (auto& x : b) {
        uint64_t w = r.next();
        x = static_cast<uint8_t>(std::countr_zero(w | uint64_t{1} << 40) * 3 + (w >> 62));
    }
    return b;
}

// One value nearly always: wide intervals, many symbols per word, and long
// runs of 0xFFFFFFFF or 0 words in the window.
bytes nearly_constant(size_t n, uint64_t seed, uint8_t value)
{
    splitmix r{seed};
    bytes b(n, value);
    for (auto& x : b)
        if (r.next() % 997 == 0)
            x = static_cast<uint8_t>(r.next());
    return b;
}

bytes text(size_t n)
{
    static const char* const words[] = {"range ", "coder ", "model ", "the ", "of ",
                                        "interval ", "carry ", "word ", "and ", "byte. "};
    splitmix r{42};
    std::string s;
    while (s.size() < n)
        s += words[r.next() % 10];
    s.resize(n);
    return from_text(s);
}

// Every byte value in turn, then a drift through the alphabet: the counts
// rescale again and again with different shapes.
bytes sweep(size_t n)
{
    bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i < 256 * 40 ? i : (i * 7 / 1000 + (i & 3)));
    return b;
}

struct input {
    const char* name;
    bytes data;
};

std::vector<input> corpus()
{
    std::vector<input> v;
    v.push_back({"empty", {}});
    v.push_back({"a", from_text("a")});
    v.push_back({"abc", from_text("abc")});
    v.push_back({"uniform_300k", uniform(300000, 1)});
    v.push_back({"geometric_300k", geometric(300000, 2)});
    v.push_back({"zeros_200k", nearly_constant(200000, 3, 0x00)});
    v.push_back({"ones_200k", nearly_constant(200000, 4, 0xFF)});
    v.push_back({"text_200k", text(200000)});
    v.push_back({"sweep_200k", sweep(200000)});
    bytes two;
    for (uint8_t x : uniform(100000, 5))
        two.push_back(x < 250 ? 'x' : 'y');
    v.push_back({"two_symbols_100k", two});
    return v;
}

uint64_t fnv1a(const bytes& b)
{
    uint64_t h = 0xCBF29CE484222325;
    for (uint8_t x : b)
        h = (h ^ x) * 0x100000001B3;
    return h;
}

std::string fingerprint(const bytes& b)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%zu:%016" PRIX64, b.size(), fnv1a(b));
    return buf;
}

const program& cld_a_program()
{
    for (const program& p : all_programs)
        if (std::string(p.name) == "o0c_vs4-cld-a")
            return p;
    static const program none{"", nullptr, nullptr};
    return none;
}

struct golden {
    const char* name;
    const char* file;  // size and hash of the compressed file
};

const golden files[] = {
    {"empty", "16:C81577CA0D6ADD87"},
    {"a", "16:56743159C605A229"},
    {"abc", "16:65EF965A9C792382"},
    {"uniform_300k", "301392:10D6243D86B53DA3"},
    {"geometric_300k", "137624:8BF0667D1FA47140"},
    {"zeros_200k", "664:8E442BA35B71E3A2"},
    {"ones_200k", "592:8791DECB3FD13CCD"},
    {"text_200k", "97712:5DCEFCDBC6C69C31"},
    {"sweep_200k", "151248:F27D1D17A4B8F638"},
    {"two_symbols_100k", "2180:695CB8250159C686"},
};

TEST(CldAFiles, EveryBuildWritesTheX87BuildsFilesAndRestoresThem)
{
    const program& p = cld_a_program();
    ASSERT_NE(p.compress, nullptr) << "o0c_vs4-cld-a is missing from the program table";
    std::vector<input> in = corpus();
    ASSERT_EQ(in.size(), std::size(files));
    for (size_t i = 0; i < in.size(); ++i) {
        SCOPED_TRACE(in[i].name);
        ASSERT_STREQ(in[i].name, files[i].name);
        bytes file = p.compress(in[i].data);
        EXPECT_EQ(fingerprint(file), files[i].file);
        uint64_t consumed = 0;
        EXPECT_EQ(p.decompress(file, &consumed), in[i].data);
        EXPECT_EQ(consumed, file.size());
    }
}

// Damaged files decode to wrong bytes that no one relies on, but the
// software path computes every value exactly as the x87 unit does, so it
// produces the same wrong bytes.
struct damage {
    const char* name;
    const char* decoded;  // size and hash of the decoded bytes
};

std::vector<std::pair<std::string, bytes>> damaged_files()
{
    const program& p = cld_a_program();
    bytes good = p.compress(geometric(20000, 9));
    std::vector<std::pair<std::string, bytes>> v;
    v.push_back({"truncated", bytes(good.begin(), good.begin() + good.size() / 2)});
    v.push_back({"stream_cut_off", bytes(good.begin(), good.begin() + 4)});
    splitmix r{77};
    for (int i = 0; i < 6; ++i) {
        bytes f = good;
        f[4 + r.next() % (f.size() - 4)] ^= static_cast<uint8_t>(1u << (r.next() % 8));
        v.push_back({"bit_flip_" + std::to_string(i), f});
    }
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x80}}) {
        bytes f(64, fill);
        f[0] = 0x20, f[1] = 0x4E, f[2] = 0, f[3] = 0;  // 20000 bytes to decode
        v.push_back({"filled_" + std::to_string(fill), f});
    }
    bytes noise = uniform(256, 11);
    noise[0] = 0x20, noise[1] = 0x4E, noise[2] = 0, noise[3] = 0;
    v.push_back({"noise", noise});
    return v;
}

const damage damages[] = {
    {"truncated", "20000:1B271614ABFD26F4"},
    {"stream_cut_off", "20000:33929C5C23C2DDBC"},
    {"bit_flip_0", "20000:91FB8EF49874935A"},
    {"bit_flip_1", "20000:69821ED4CF732093"},
    {"bit_flip_2", "20000:0D820E0319F0F50A"},
    {"bit_flip_3", "20000:69D7B8B2403C5598"},
    {"bit_flip_4", "20000:EB4593360B2F827E"},
    {"bit_flip_5", "20000:6A939862C0E3C602"},
    {"filled_0", "20000:33929C5C23C2DDBC"},
    {"filled_255", "20000:0C0A39FD23249585"},
    {"filled_128", "20000:0C0A39FD23249585"},
    {"noise", "20000:0C0A39FD23249585"},
};

TEST(CldAFiles, EveryBuildDecodesDamagedFilesToTheX87BuildsBytes)
{
    const program& p = cld_a_program();
    ASSERT_NE(p.compress, nullptr) << "o0c_vs4-cld-a is missing from the program table";
    auto in = damaged_files();
    ASSERT_EQ(in.size(), std::size(damages));
    for (size_t i = 0; i < in.size(); ++i) {
        SCOPED_TRACE(in[i].first);
        ASSERT_EQ(in[i].first, damages[i].name);
        EXPECT_EQ(fingerprint(p.decompress(in[i].second, nullptr)), damages[i].decoded);
    }
}

}  // namespace
