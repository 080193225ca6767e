// The coding of the reference programs: a whole-buffer coder of the htscodecs
// library, called once on the memory streams in place of a model and a range
// coder, so that the driver, its command line, its file layout and its timing
// are those of every program of the suite.
//
// Compressed file: the source length as 4 bytes, least significant first
// (written and read by the driver), then what the library's compress call
// writes for the whole source. The library's stream carries the order and
// the source length itself, and the library checks what it reads.
//
// Failure: the library reports a stream that it cannot decode, or a source
// that it cannot compress, by a null result. A decoded length other than the
// header's is a damaged file as well: the two lengths were written together.
// Either way coding_failed is set and out_pos says nothing was produced; the
// driver reports the failure and writes no file. The library is given exactly
// the bytes behind the header and an output of exactly the header's length,
// and is held to stay inside the sizes it is given (the reference decode fuzz
// targets put a guard page behind both buffers), so a damaged file makes the
// program neither read nor write outside its buffers.
#pragma once

#include <htscodecs/arith_dynamic.h>
#include <htscodecs/rANS_static4x16.h>

#include <cstdint>

#include "IOLIB/io_ramd.h"
#include "driver/program.h"

namespace htscodecs_coding {

// A whole-buffer coder of the library by its three calls, which have the
// same form in both coders.
template <unsigned int (*Bound)(unsigned int, int),
          unsigned char* (*Compress)(unsigned char*, unsigned int, unsigned char*, unsigned int*,
                                     int),
          unsigned char* (*Uncompress)(unsigned char*, unsigned int, unsigned char*,
                                       unsigned int*)>
struct library_calls {
    static unsigned int bound(unsigned int size, int order) { return Bound(size, order); }
    static bool compress(uint8_t* in, unsigned int size, uint8_t* out, unsigned int* out_size,
                         int order)
    {
        return Compress(in, size, out, out_size, order) != nullptr;
    }
    static bool uncompress(uint8_t* in, unsigned int size, uint8_t* out, unsigned int* out_size)
    {
        return Uncompress(in, size, out, out_size) != nullptr;
    }
};

// The adaptive arithmetic coder, order 0 or 1 (arith_dynamic.h).
struct arith : library_calls<arith_compress_bound, arith_compress_to, arith_uncompress_to> {
    static constexpr const char* component = "htscodecs/arith_dynamic";
};

// The static rANS coder, four interleaved states renormalised by 16 bits, order
// 0 or 1: two passes, the frequency table in the stream (rANS_static4x16.h).
struct rans
    : library_calls<rans_compress_bound_4x16, rans_compress_to_4x16, rans_uncompress_to_4x16> {
    static constexpr const char* component = "htscodecs/rANS_static4x16";
};

// The "Includes" name of the order.
template <int Order>
inline constexpr const char* order_component = Order == 0 ? "htscodecs/order-0" : "htscodecs/order-1";

// Entered as the driver leaves the streams for encode_file: the header in
// out_buf, in_pos at the first source byte.
template <class Coder, int Order>
void encode_file()
{
    const uint64_t size = in_size - in_pos;
    const unsigned int room = Coder::bound(static_cast<unsigned int>(size), Order);
    // The library's sizes are 32-bit: a bound that wraps cannot be met.
    if (size > 0xFFFFFFFFu || room < size) {
        coding_failed = true;
        return;
    }
    {
        ramd_writer w;  // the library may need more than the driver's 2 x size
        w.attach();
        w.ensure(room);
    }
    if (out_overflow)
        return;
    unsigned int written = room;
    if (!Coder::compress(in_buf + in_pos, static_cast<unsigned int>(size), out_buf + out_pos,
                         &written, Order)) {
        coding_failed = true;
        return;
    }
    in_pos = in_size;
    out_pos += written;
}

// Entered as the driver leaves the streams for decode_file: in_pos behind the
// header, out_buf of out_size bytes, the header's length. The order is read
// from the library's stream, so the reference programs of one coder restore
// each other's files.
template <class Coder>
void decode_file()
{
    const unsigned int size = static_cast<unsigned int>(in_size - in_pos);
    unsigned int restored = static_cast<unsigned int>(out_size);
    if (!Coder::uncompress(in_buf + in_pos, size, out_buf, &restored) || restored != out_size) {
        coding_failed = true;
        out_pos = 0;
        return;
    }
    in_pos = in_size;
    out_pos = restored;
}

}  // namespace htscodecs_coding
