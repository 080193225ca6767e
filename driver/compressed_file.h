// The compressed file and the memory streams of one coding pass.
//
// A compressed file is the source length as 4 bytes, least significant
// first, then the coder's stream. Nothing names the model or coder that
// wrote it, so a file can only be restored by the program that wrote it.
//
// A pass points the process-wide streams at its input, makes the output
// buffer and writes or reads the header; the one call of encode_file or
// decode_file is left to its user, so that the driver can time exactly that
// call. compress and decompress are the whole round trip for in-process users
// (tests, benchmark, fuzz targets). Nothing here reports anything: a failed
// allocation is a false result, or std::bad_alloc from compress/decompress.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <vector>

#include "IOLIB/io_ramd.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace compressed_file {

constexpr uint64_t header_size = 4;
// The header holds 32 bits: the longest source that can be compressed.
constexpr uint64_t max_source = 0xFFFFFFFF;
// Room beyond 2 x the source length, so that the short sources whose stream
// is longer than twice their length need no growth of out_buf.
constexpr uint64_t out_margin = 64;

// The header of a compressed file of a source of `length` bytes.
inline std::array<uint8_t, header_size> header(uint64_t length)
{
    assert(length <= max_source);
    std::array<uint8_t, header_size> h;
    for (size_t i = 0; i < header_size; ++i)
        h[i] = static_cast<uint8_t>(length >> (8 * i));
    return h;
}

// The source length that a compressed file's header gives; bytes missing
// from a file shorter than the header count as 0, as the decoder reads them.
inline uint64_t header_length(std::span<const uint8_t> file)
{
    uint64_t n = 0;
    for (size_t i = 0; i < header_size && i < file.size(); ++i)
        n |= uint64_t(file[i]) << (8 * i);
    return n;
}

// The streams of one coding pass, in one direction. The input is borrowed
// and must outlive the pass; out_buf belongs to the pass and is released
// with it. There is one set of streams, so one pass at a time.
class pass {
public:
    pass() = default;
    pass(const pass&) = delete;
    pass& operator=(const pass&) = delete;
    ~pass()
    {
        std::free(out_buf);
        in_buf = out_buf = nullptr;
        in_pos = in_size = out_pos = out_size = 0;
        out_overflow = false;
    }

    // Sets up encode_file: the source as input, an output buffer of 2 x its
    // length plus a margin, and the header in it. False when the buffer
    // cannot be had.
    bool start_encoding(std::span<const uint8_t> source)
    {
        assert(source.size() <= max_source);
        attach(source);
        if (!make_output(2 * uint64_t(source.size()) + out_margin))
            return false;
        ask_for_huge_pages();
        std::array<uint8_t, header_size> h = header(source.size());
        std::copy(h.begin(), h.end(), out_buf);
        out_pos = header_size;
        return true;
    }

    // Sets up decode_file: the file as input, read from behind the header,
    // and an output buffer of the header's length. False when the buffer
    // cannot be had.
    bool start_decoding(std::span<const uint8_t> file)
    {
        attach(file);
        in_pos = std::min<uint64_t>(header_size, file.size());
        return make_output(header_length(file));
    }

    // After encode_file: false when out_buf had to grow and could not.
    bool complete() const { return !out_overflow; }

    // What the coding call produced: the whole compressed file after
    // encode_file, the restored source after decode_file.
    std::span<const uint8_t> result() const
    {
        return {out_buf, static_cast<size_t>(out_pos)};
    }

    // How far into its input the coding call read.
    uint64_t consumed() const { return in_pos; }

private:
    void attach(std::span<const uint8_t> input)
    {
        assert(in_buf == nullptr && out_buf == nullptr);
        // The coding loops only read their input.
        in_buf = const_cast<uint8_t*>(input.data());
        in_size = input.size();
        in_pos = 0;
        out_pos = 0;
        out_overflow = false;
    }

    // The compressed file's pages are first written inside encode_file,
    // and the buffer is too large to touch beforehand (twice the source; the
    // file is often a fraction of it). Where the system gives huge pages on
    // request, the whole-2-MiB stretches of the buffer ask for them, so that
    // one fault maps 2 MiB instead of 4 KiB and the faults cost the count
    // about 0.1 instead of 1.3 cycles per byte written (AMD EPYC, family 25,
    // model 1); the memory held grows by less than one huge page beyond the
    // bytes written. Elsewhere, or when the system refuses, nothing changes.
    void ask_for_huge_pages()
    {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        constexpr uintptr_t huge = uintptr_t(2) << 20;
        uintptr_t begin = (reinterpret_cast<uintptr_t>(out_buf) + huge - 1) & ~(huge - 1);
        uintptr_t end = (reinterpret_cast<uintptr_t>(out_buf) + out_size) & ~(huge - 1);
        if (end > begin)
            madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
    }

    bool make_output(uint64_t size)
    {
        // malloc(0) may give a null pointer; a buffer always has a byte.
        out_buf = static_cast<uint8_t*>(std::malloc(size ? static_cast<size_t>(size) : 1));
        out_size = out_buf ? size : 0;
        return out_buf != nullptr;
    }
};

// The whole compressed file of `source`, as the driver writes it.
template <void (*Encode)()>
std::vector<uint8_t> compress(std::span<const uint8_t> source)
{
    pass p;
    if (!p.start_encoding(source))
        throw std::bad_alloc();
    Encode();
    if (!p.complete())
        throw std::bad_alloc();
    std::span<const uint8_t> r = p.result();
    return {r.begin(), r.end()};
}

// The file restored from `file`: exactly the header's number of bytes.
// `consumed`, if given, is set to how far the decoder read.
template <void (*Decode)()>
std::vector<uint8_t> decompress(std::span<const uint8_t> file, uint64_t* consumed = nullptr)
{
    pass p;
    if (!p.start_decoding(file))
        throw std::bad_alloc();
    Decode();
    if (consumed)
        *consumed = p.consumed();
    std::span<const uint8_t> r = p.result();
    return {r.begin(), r.end()};
}

}  // namespace compressed_file
