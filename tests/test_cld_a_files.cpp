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
// The inputs come from the sample library, whose kinds are made with integer
// arithmetic only, so that they are the same bytes on every processor and
// standard library. The corpus holds every kind, so the fingerprints also
// check that every compiler and build makes the same samples.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "programs.h"
#include "tools/samples/samples.h"

namespace {

using samples::kind;

std::vector<named_input> corpus()
{
    std::vector<named_input> v;
    v.push_back({"empty", {}});
    v.push_back({"a", from_text("a")});
    v.push_back({"abc", from_text("abc")});
    v.push_back({"uniform_300k", samples::make(kind::uniform, 300000, 1)});
    v.push_back({"skewed_300k", samples::make(kind::skewed, 300000, 2)});
    // One value nearly always: wide intervals, many symbols per word, and
    // long runs of 0 or 0xFFFFFFFF words in the window.
    v.push_back({"zeros_200k", samples::make(kind::sparse, 200000, 3)});
    bytes ones = samples::make(kind::sparse, 200000, 4);
    for (uint8_t& x : ones)
        x = static_cast<uint8_t>(~x);
    v.push_back({"ones_200k", ones});
    v.push_back({"text_200k", samples::make(kind::text, 200000, 5)});
    v.push_back({"code_200k", samples::make(kind::code, 200000, 6)});
    v.push_back({"runs_200k", samples::make(kind::runs, 200000, 7)});
    v.push_back({"sweep_200k", samples::make(kind::sweep, 200000, 8)});
    bytes two;
    for (uint8_t x : samples::make(kind::uniform, 100000, 5))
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
    {"uniform_300k", "301384:C3CCB09C49F616E6"},
    {"skewed_300k", "103796:D581077B7E265D4F"},
    {"zeros_200k", "636:6BE35E4AAA5AA1C1"},
    {"ones_200k", "668:B619CF569691F596"},
    {"text_200k", "104144:1B157F41AF31B952"},
    {"code_200k", "121108:7EA339B387C30F0A"},
    {"runs_200k", "26284:E45AF8A3A922E532"},
    {"sweep_200k", "151156:DE28DB8473C5F6AB"},
    {"two_symbols_100k", "2124:E53BA973EA20BA28"},
};

TEST(CldAFiles, EveryBuildWritesTheX87BuildsFilesAndRestoresThem)
{
    const program& p = cld_a_program();
    ASSERT_NE(p.compress, nullptr) << "o0c_vs4-cld-a is missing from the program table";
    std::vector<named_input> in = corpus();
    ASSERT_EQ(in.size(), std::size(files));
    for (size_t i = 0; i < in.size(); ++i) {
        SCOPED_TRACE(in[i].name);
        ASSERT_EQ(in[i].name, files[i].name);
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
    bytes good = p.compress(samples::make(kind::skewed, 20000, 9));
    std::vector<std::pair<std::string, bytes>> v;
    v.push_back({"truncated", bytes(good.begin(), good.begin() + good.size() / 2)});
    v.push_back({"stream_cut_off", bytes(good.begin(), good.begin() + 4)});
    samples::generator r(77);
    for (int i = 0; i < 6; ++i) {
        bytes f = good;
        uint8_t bit = static_cast<uint8_t>(1u << (r.next() % 8));
        f[4 + r.next() % (f.size() - 4)] ^= bit;
        v.push_back({"bit_flip_" + std::to_string(i), f});
    }
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x80}}) {
        bytes f(64, fill);
        f[0] = 0x20, f[1] = 0x4E, f[2] = 0, f[3] = 0;  // 20000 bytes to decode
        v.push_back({"filled_" + std::to_string(fill), f});
    }
    bytes noise = samples::make(kind::uniform, 256, 11);
    noise[0] = 0x20, noise[1] = 0x4E, noise[2] = 0, noise[3] = 0;
    v.push_back({"noise", noise});
    return v;
}

const damage damages[] = {
    {"truncated", "20000:18BB05E9267271C7"},
    {"stream_cut_off", "20000:33929C5C23C2DDBC"},
    {"bit_flip_0", "20000:6A53EFF8EBC52183"},
    {"bit_flip_1", "20000:599340E1BA3A20D7"},
    {"bit_flip_2", "20000:579462AFA58EBA77"},
    {"bit_flip_3", "20000:12884C0A66A60681"},
    {"bit_flip_4", "20000:6EB9A36E687FDE28"},
    {"bit_flip_5", "20000:04FB804B9842C505"},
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
