// Differential tests: every program of the table against the plain form of
// its model and coder (reference_models.h), stream for stream, on random and
// structured inputs and on damaged streams. The plain forms are first held
// to the known streams and steps, so that the comparison stands on them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "programs.h"
#include "reference_models.h"

namespace {

struct reference_pair {
    const char* name;
    bytes (*compress)(const bytes&);
    bytes (*decompress)(const bytes&);
};

template <class Coder>
concept plain_encoder = requires(Coder c) {
    c.init_enc();
    c.flush();
};
template <class Coder>
concept plain_decoder = requires(Coder c, uint32_t x) {
    c.init_dec();
    c.target(x);
};

// A program's plain form: the plain model and the plain coder of the same
// names. The plain cld-a is an encoder only (the program's decoder is checked
// by restoring the source), and exists only where the x87 unit computes it;
// elsewhere the program's streams are held to the x87 build's files by its
// own tests.
template <class Model, class Coder>
reference_pair plain_form(const char* name)
{
    if constexpr (!plain_encoder<Coder>)
        return {name, nullptr, nullptr};
    else if constexpr (!plain_decoder<Coder>)
        return {name, &reference::compress<Model, Coder>, nullptr};
    else
        return {name, &reference::compress<Model, Coder>, &reference::decompress<Model, Coder>};
}

#define KELVORO_PROGRAM(name, coder, model) plain_form<reference::model, reference::coder>(name),
const reference_pair references[] = {
#include "kelvoro_programs.inc"
};
#undef KELVORO_PROGRAM

const reference_pair* reference_of(const char* program)
{
    for (const reference_pair& r : references)
        if (std::strcmp(r.name, program) == 0)
            return &r;
    return nullptr;
}

TEST(ReferenceForms, GiveTheKnownStreams)
{
    struct {
        const char* program;
        const char* source;
        const char* file;
    } cases[] = {
        {"o0c_v0-subbotin", "", "00 00 00 00 00 00 00 00"},
        {"o0c_v0-subbotin", "abc", "03 00 00 00 61 63 00 71 F9 00"},
        {"o0c_v1-subbotin", "abc", "03 00 00 00 61 67 32 3F 39 00"},
        {"o0c_vs4-shindler", "", "00 00 00 00 00 00 00 00 01"},
        {"o0c_vs4-shindler", "a", "01 00 00 00 00 60 9F 60 9F 01"},
        {"o0c_vs4-shindler", "abc", "03 00 00 00 00 61 0A 49 35 91 7C 01"},
        {"o0c_vs4-cld-a", "", "00 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00"},
        {"o0c_vs4-cld-a", "a", "01 00 00 00 00 00 00 00 9F 60 9F 60 A2 60 9F 60"},
        {"o0c_vs4-cld-a", "abc", "03 00 00 00 00 00 00 00 35 49 0A 61 D2 24 1E F9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " \"" + c.source + "\"");
        const reference_pair* r = reference_of(c.program);
        ASSERT_NE(r, nullptr);
        if (!r->compress)
            continue;
        bytes file = r->compress(from_text(c.source));
        EXPECT_EQ(to_hex(file), c.file);
        if (r->decompress) {
            EXPECT_EQ(r->decompress(file), from_text(c.source));
        }
    }
}

TEST(ReferenceForms, MakeTheKnownSteps)
{
    using v = std::vector<step>;
    EXPECT_EQ(reference_steps<reference::o0c_v1>({5, 5, 5, 5, 5, 5, 5}),
              (v{{5, 1, 256}, {4, 9, 264}, {3, 17, 272}, {2, 25, 280}, {1, 33, 288}, {0, 41, 296},
                 {0, 49, 304}}));
    EXPECT_EQ(reference_steps<reference::o0c_v1>({97, 96, 96}),
              (v{{97, 1, 256}, {105, 1, 264}, {105, 9, 272}}));
    EXPECT_EQ(reference_steps<reference::o0c_v2>({0x62, 0x61, 0x62, 0x61}),
              (v{{0, 1, 1}, {98, 1, 256}, {0, 9, 17}, {97, 1, 255}, {25, 8, 33}, {17, 8, 49}}));
    EXPECT_EQ(reference_steps<reference::o0c_vs4>({0x00, 0xFF}), (v{{0, 1, 257}, {271, 1, 273}}));

    // Rescale points: the step after each one.
    v steps = reference_steps<reference::o0c_v1>(bytes(8162, 0x41));
    EXPECT_EQ(steps[8160], (step{0, 65281, 65536}));
    EXPECT_EQ(steps[8161], (step{0, 32645, 32900}));
    steps = reference_steps<reference::o0c_v2>(bytes(4097, 7));
    EXPECT_EQ(steps[4096], (step{9, 65512, 65521}));  // the 4096th byte (after the escape)
    EXPECT_EQ(steps[4097], (step{5, 32764, 32769}));
    steps = reference_steps<reference::o0c_vs4>(bytes(4080, 0x80));
    EXPECT_EQ(steps[4079], (step{128, 32632, 32888}));
    steps = reference_steps<reference::o0c_v0>(bytes(65282, 9));
    EXPECT_EQ(steps[65281], (step{9, 32641, 32896}));
}

struct input {
    std::string name;
    bytes data;
};

// Random inputs of many lengths and alphabets, and structured ones that walk
// the searches to their ends and through the rescales.
std::vector<input> differential_inputs()
{
    std::vector<input> v;
    std::mt19937 rng(2024);
    for (int i = 0; i < 24; ++i) {
        size_t n = i < 8 ? rng() % 40 : rng() % 30000;
        int alphabet = 1 + static_cast<int>(rng() % 256);
        v.push_back({"random" + std::to_string(i), random_bytes(n, rng(), alphabet)});
    }
    bytes high(5000);
    for (size_t i = 0; i < high.size(); ++i)
        high[i] = static_cast<uint8_t>(0xFF - (rng() % 3));
    v.push_back({"top_values", high});
    bytes ascending(256 * 40);
    for (size_t i = 0; i < ascending.size(); ++i)
        ascending[i] = static_cast<uint8_t>(i);
    v.push_back({"ascending", ascending});
    bytes phases;
    for (int p = 0; p < 8; ++p)  // the frequent values change from phase to phase
        for (int i = 0; i < 6000; ++i)
            phases.push_back(static_cast<uint8_t>(32 * p + rng() % (4 + 8 * p)));
    v.push_back({"phases", phases});
    std::string text;
    const char* words[] = {"range ", "coder ", "model ", "the ", "of ", "a ", "count\n", "byte, "};
    while (text.size() < 150000)
        text += words[rng() % 8];
    v.push_back({"text", from_text(text)});
    v.push_back({"skewed", skewed_bytes(140000, 77)});
    v.push_back({"uniform", random_bytes(140000, 78)});
    bytes runs;
    for (int r = 0; r < 4; ++r)
        runs.insert(runs.end(), 40000, static_cast<uint8_t>(r * 85));
    v.push_back({"runs", runs});
    return v;
}

class Differential : public testing::TestWithParam<program> {};

TEST_P(Differential, EveryProgramHasAPlainForm)
{
    const reference_pair* r = reference_of(GetParam().name);
    ASSERT_NE(r, nullptr);
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_NE(r->compress, nullptr) << "add its plain form to reference_models.h";
#endif
}

TEST_P(Differential, WritesTheStreamOfThePlainFormAndRestoresIt)
{
    const reference_pair* r = reference_of(GetParam().name);
    ASSERT_NE(r, nullptr);
    if (!r->compress)
        GTEST_SKIP() << "no plain form on this processor";
    for (const input& in : differential_inputs()) {
        SCOPED_TRACE(in.name + ", " + std::to_string(in.data.size()) + " bytes");
        bytes file = GetParam().compress(in.data);
        ASSERT_EQ(file, r->compress(in.data));
        EXPECT_EQ(GetParam().decompress(file, nullptr), in.data);
    }
}

// Streams that no encoder wrote make the decoders' searches meet arbitrary
// targets, those beyond the total included; the fast searches must decode
// them to the plain form's bytes.
TEST_P(Differential, DecodesDamagedStreamsAsThePlainForm)
{
    const reference_pair* r = reference_of(GetParam().name);
    ASSERT_NE(r, nullptr);
    if (!r->decompress)
        GTEST_SKIP() << "no plain decoder";
    std::mt19937 rng(99);
    bytes good = GetParam().compress(skewed_bytes(30000, 5));
    for (int i = 0; i < 30; ++i) {
        bytes file;
        if (i < 10) {  // noise behind a header
            file = random_bytes(200 + rng() % 2000, rng());
        } else if (i < 20) {  // a good stream with bytes changed
            file = good;
            for (int k = 0; k < 1 + i % 4; ++k)
                file[4 + rng() % (file.size() - 4)] = static_cast<uint8_t>(rng());
        } else {  // cut short
            file.assign(good.begin(), good.begin() + 4 + rng() % (good.size() - 4));
        }
        uint32_t length = i < 10 ? 1000 + rng() % 30000 : 30000;
        for (int k = 0; k < 4; ++k)
            file[k] = static_cast<uint8_t>(length >> (8 * k));
        SCOPED_TRACE("damaged stream " + std::to_string(i));
        ASSERT_EQ(GetParam().decompress(file, nullptr), r->decompress(file));
    }
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, Differential, testing::ValuesIn(all_programs),
                         [](const auto& info) { return test_name(info.param.name); });

}  // namespace
