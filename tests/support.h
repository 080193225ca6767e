// Helpers shared by the tests: the memory streams of a coder alone, whole
// compressed files, a recording coder, byte-string utilities, and random
// and skewed bytes from the sample library.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "CODER/coder.h"
#include "IOLIB/io_ramd.h"
#include "driver/compressed_file.h"
#include "tools/samples/samples.h"

using bytes = std::vector<uint8_t>;

inline bytes from_hex(const std::string& hex)
{
    bytes out;
    for (size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

inline std::string to_hex(const bytes& b)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i)
            s += ' ';
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

inline bytes from_text(const std::string& s) { return bytes(s.begin(), s.end()); }

// Points the process-wide streams at fresh buffers, with no header, for the
// tests of a coder or model on its own.
class streams {
public:
    // Input `in`; output buffer of `out_capacity` bytes.
    streams(const bytes& in, size_t out_capacity)
    {
        in_copy_ = static_cast<uint8_t*>(std::malloc(in.size() + 1));
        if (!in.empty())
            std::memcpy(in_copy_, in.data(), in.size());
        in_buf = in_copy_;
        in_size = in.size();
        in_pos = 0;
        out_buf = static_cast<uint8_t*>(std::malloc(out_capacity + 1));
        out_size = out_capacity;
        out_pos = 0;
        out_overflow = false;
    }
    ~streams()
    {
        std::free(in_copy_);
        std::free(out_buf);
        in_buf = out_buf = nullptr;
        in_pos = in_size = out_pos = out_size = 0;
    }
    streams(const streams&) = delete;
    streams& operator=(const streams&) = delete;

    bytes output() const { return bytes(out_buf, out_buf + out_pos); }

private:
    uint8_t* in_copy_;
};

// Whole compressed files, as the programs write and read them:
// compress<Encode>(source), decompress<Decode>(file, &consumed).
using compressed_file::compress;
using compressed_file::decompress;
using compressed_file::header_length;

// One input of a table of inputs, by name.
struct named_input {
    std::string name;
    bytes data;
};

// One coding step as a model passes it to the coder.
struct step {
    uint32_t cum, freq, total;
    bool operator==(const step&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const step& s)
{
    return os << "(" << s.cum << ", " << s.freq << ", " << s.total << ")";
}

// The coder of the plain models' encode() (tests/reference_models.h) that
// only records the steps.
struct step_recorder {
    struct {
        void put(uint32_t) {}
    } s;
    std::vector<step> steps;
    void init_enc() {}
    void encode(uint32_t cum, uint32_t freq, uint32_t total) { steps.push_back({cum, freq, total}); }
    void flush() {}
};

// The steps of a plain model for source.
template <class Model>
std::vector<step> reference_steps(const bytes& source)
{
    Model m;
    step_recorder r;
    m.encode(r, source);
    return r.steps;
}

// A coder that writes nothing: encoding records each step; decoding replays
// the recorded steps, answering each coder_target with a value inside the
// recorded interval and recording what the model then decodes.
struct recording_coder {
    static constexpr const char* component = "CODER/recording";
    static inline std::vector<step> encoded;
    static inline std::vector<step> decoded;
    static inline size_t next = 0;
    static inline bool aim_high = false;  // answer with the top of the interval

    void coder_init_enc() { encoded.clear(); }
    void coder_encode(uint32_t cum, uint32_t freq, uint32_t total)
    {
        coder_check_step(cum, freq, total);
        encoded.push_back({cum, freq, total});
    }
    void coder_flush() {}
    void coder_init_dec()
    {
        decoded.clear();
        next = 0;
    }
    uint32_t coder_target(uint32_t total)
    {
        if (next >= encoded.size())
            return 0;
        const step& s = encoded[next];
        if (s.total != total)
            return 0;
        return aim_high ? s.cum + s.freq - 1 : s.cum;
    }
    void coder_decode(uint32_t cum, uint32_t freq, uint32_t total)
    {
        coder_check_step(cum, freq, total);
        decoded.push_back({cum, freq, total});
        ++next;
    }
};

// Random bytes from the sample library: uniform over the 256 values, or
// over the first `alphabet` values drawn by the library's generator.
inline bytes random_bytes(size_t n, uint32_t seed, int alphabet = 256)
{
    if (alphabet == 256)
        return samples::make(samples::kind::uniform, n, seed);
    samples::generator g(seed);
    bytes b(n);
    for (auto& x : b)
        x = static_cast<uint8_t>(g.below(static_cast<uint32_t>(alphabet)));
    return b;
}

// The sample library's skewed bytes: a geometric distribution over a
// shuffled alphabet, a few values dominating.
inline bytes skewed_bytes(size_t n, uint32_t seed)
{
    return samples::make(samples::kind::skewed, n, seed);
}
