#include "IOLIB/io_ramd.h"

#include <cstdlib>

uint8_t* in_buf = nullptr;
uint64_t in_pos = 0;
uint64_t in_size = 0;
uint8_t* out_buf = nullptr;
uint64_t out_pos = 0;
uint64_t out_size = 0;
bool out_overflow = false;

// Once growing has failed, output goes here and is thrown away; the driver
// sees out_overflow and reports the failure instead of writing a file.
static uint8_t overflow_sink[64];

// g++ 12 takes the offset computed before realloc for a use after it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
ramd_span ramd_grow(uint8_t* p, size_t need) noexcept
{
    if (!out_overflow) {
        size_t used = static_cast<size_t>(p - out_buf);
        size_t cap = static_cast<size_t>(out_size);
        size_t want = cap + cap / 2 + need + 256;
        if (want > cap) {
            if (auto* grown = static_cast<uint8_t*>(std::realloc(out_buf, want))) {
                out_buf = grown;
                out_size = want;
                return {grown + used, grown + want};
            }
        }
        out_overflow = true;
    }
    return {overflow_sink, overflow_sink + sizeof overflow_sink};
}
