// What the fuzz targets share: a check that stays live in every build, and
// in-process coding over buffers of exactly the sizes the data needs, so that
// AddressSanitizer sees any access one byte outside them (the test helpers
// keep a spare byte behind each buffer).
//
// The build compiles each target once per program of its table, with that
// program's KELVORO_MODEL and KELVORO_CODER.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include KELVORO_CODER_HEADER
#include KELVORO_MODEL_HEADER
#include "IOLIB/io_ramd.h"
#include "fuzz/check.h"

namespace fuzz {

using bytes = std::vector<uint8_t>;

inline uint32_t header_of(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The process-wide streams over a private copy of `in` and an output buffer of
// `out_capacity` bytes, released at the end of the scope.
class exact_streams {
public:
    exact_streams(const uint8_t* in, size_t in_length, size_t out_capacity)
    {
        in_buf = static_cast<uint8_t*>(std::malloc(in_length));
        if (in_length)
            std::memcpy(in_buf, in, in_length);
        in_size = in_length;
        in_pos = 0;
        out_buf = static_cast<uint8_t*>(std::malloc(out_capacity));
        out_size = out_capacity;
        out_pos = 0;
        out_overflow = false;
        FUZZ_CHECK(in_buf && out_buf);
    }
    ~exact_streams()
    {
        std::free(in_buf);
        std::free(out_buf);
        in_buf = out_buf = nullptr;
        in_pos = in_size = out_pos = out_size = 0;
        out_overflow = false;
    }
    exact_streams(const exact_streams&) = delete;
    exact_streams& operator=(const exact_streams&) = delete;

    bytes output() const { return bytes(out_buf, out_buf + out_pos); }
};

// Encodes `source` as the driver does: capacity 2 x its length (so short
// sources take the growth path), the header, then the model's stream.
inline bytes compress(const uint8_t* source, size_t length)
{
    exact_streams s(source, length, 2 * length);
    put_dword(static_cast<uint32_t>(length));
    KELVORO_MODEL::encode_file<KELVORO_CODER>();
    FUZZ_CHECK(!out_overflow);
    return s.output();
}

// Decodes a whole compressed file of at least 4 bytes, whose header is taken
// as the length to produce; `consumed` is how far the decoder read.
inline bytes decompress(const bytes& file, uint64_t& consumed)
{
    FUZZ_CHECK(file.size() >= 4);
    exact_streams s(file.data(), file.size(), header_of(file.data()));
    in_pos = 4;
    KELVORO_MODEL::decode_file<KELVORO_CODER>();
    consumed = in_pos;
    return s.output();
}

}  // namespace fuzz
