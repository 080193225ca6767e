// Writes the seed corpus of every fuzz target: for each program of the
// build's table, a few sources (the round-trip target's seeds) and the files
// the program writes for them (the decode target's seeds); for each reference
// program, the files it writes for them.
//
// Usage: make_seeds DIR; makes DIR/decode-PROGRAM/ and DIR/roundtrip-PROGRAM/.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/programs.h"
#include "tests/reference_programs.h"
#include "tools/samples/samples.h"

namespace fs = std::filesystem;

namespace {

std::vector<named_input> seed_sources()
{
    std::vector<named_input> v;
    v.push_back({"empty", {}});
    v.push_back({"abc", from_text("abc")});
    // Every byte value in turn, twice over.
    v.push_back({"all_values", samples::make(samples::kind::sweep, 512, 1)});
    v.push_back({"text", samples::make(samples::kind::text, 900, 1)});
    v.push_back({"random", samples::make(samples::kind::uniform, 1024, 1)});
    // Past the first rescale of every model but o0c_v0 (which comes after
    // 65281 bytes, out of reach of a fast fuzz run).
    v.push_back({"skewed", samples::make(samples::kind::skewed, 9000, 2)});
    v.push_back({"zeros", bytes(9000, 0)});
    return v;
}

bool write(const fs::path& p, const bytes& b)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const fs::path dir = argv[1];
    bool ok = true;
    for (const program& p : all_programs) {
        const fs::path decode = dir / ("decode-" + std::string(p.name));
        const fs::path roundtrip = dir / ("roundtrip-" + std::string(p.name));
        fs::create_directories(decode);
        fs::create_directories(roundtrip);
        for (const named_input& s : seed_sources()) {
            ok = write(roundtrip / s.name, s.data) && ok;
            ok = write(decode / s.name, p.compress(s.data)) && ok;
        }
    }
    for (const reference_program& p : reference_programs) {
        const fs::path decode = dir / ("decode-" + std::string(p.name));
        fs::create_directories(decode);
        for (const named_input& s : seed_sources())
            ok = write(decode / s.name, p.compress(s.data)) && ok;
    }
    if (!ok)
        std::fprintf(stderr, "%s: cannot write the seeds in %s\n", argv[0], dir.c_str());
    return ok ? 0 : 1;
}
