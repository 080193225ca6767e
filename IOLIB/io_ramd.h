// io_ramd: the memory streams in which all coding takes place.
//
// The driver loads the whole source into in_buf and collects the whole result
// in out_buf; models and coders move bytes only through the operations below.
// The process-wide positions are 64-bit so that sources of up to 2^32 - 1
// bytes and their (possibly larger) compressed forms fit.
//
// Bounds, which the coding loops never test themselves:
//  * Reads never leave in_buf. A read at or past in_size yields 0 and leaves
//    the position at in_size, so a truncated stream simply decodes on zeros.
//  * Writes never leave out_buf. out_size is the buffer's size; when an
//    encoder needs more room the buffer grows (rarely: the driver starts with
//    2 x in_size plus a margin). If growing fails, out_overflow is set, the
//    bytes go to a scratch sink and the driver reports the failure.
//
// Hot loops take a lease of a stream (ramd_reader, ramd_writer): the position
// and bounds live in locals while coding and go back to the process-wide
// variables when the lease ends. A store through a byte pointer may alias any
// global, so positions kept in globals would be reloaded after every byte.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern uint8_t* in_buf;
extern uint64_t in_pos;
extern uint64_t in_size;
extern uint8_t* out_buf;
extern uint64_t out_pos;
extern uint64_t out_size;
extern bool out_overflow;

// Where a writer continues after its buffer grew.
struct ramd_span {
    uint8_t* p;
    uint8_t* end;
};

// Makes room for at least `need` more bytes at p (which lies in out_buf);
// updates out_buf and out_size. Cold path, kept out of line.
ramd_span ramd_grow(uint8_t* p, size_t need) noexcept;

// The stream variables a lease works on: buf, pos, size, and whether the
// position goes back when the lease ends.
struct ramd_input {
    static uint8_t* buf() { return in_buf; }
    static uint64_t& pos() { return in_pos; }
    static uint64_t size() { return in_size; }
    static bool keeps_position() { return true; }
};
struct ramd_output {
    static uint8_t* buf() { return out_buf; }
    static uint64_t& pos() { return out_pos; }
    static uint64_t size() { return out_size; }
    // After an overflow the writer points into the scratch sink.
    static bool keeps_position() { return !out_overflow; }
};

// What both leases share: attach() copies the position and the end of the
// stream into the lease, detach() (or the end of the lease) writes the
// position back.
template <class Byte, class Stream>
class ramd_lease {
public:
    ramd_lease() = default;
    ramd_lease(const ramd_lease&) = delete;
    ramd_lease& operator=(const ramd_lease&) = delete;
    ~ramd_lease() { detach(); }

    void attach()
    {
        p_ = Stream::buf() + Stream::pos();
        end_ = Stream::buf() + Stream::size();
        attached_ = true;
    }
    void detach()
    {
        if (attached_) {
            if (Stream::keeps_position())
                Stream::pos() = static_cast<uint64_t>(p_ - Stream::buf());
            attached_ = false;
        }
    }

protected:
    Byte* p_ = nullptr;
    Byte* end_ = nullptr;

private:
    bool attached_ = false;
};

// A lease of the input stream, from in_buf[in_pos] up to in_buf[in_size].
class ramd_reader : public ramd_lease<const uint8_t, ramd_input> {
public:
    bool more() const { return p_ < end_; }

    // Only when more(): the encoder's source loop has tested the bound.
    uint32_t get_byte_in_bounds()
    {
        assert(p_ < end_);
        return *p_++;
    }

    uint32_t get_byte()
    {
        if (p_ < end_) [[likely]]
            return *p_++;
        return 0;
    }

    // True when at least n bytes are left.
    bool has(size_t n) const { return static_cast<size_t>(end_ - p_) >= n; }

    // Only when has(4): v shifted left by n bytes (0 to 4), the next n
    // stream bytes filling its low end, the first most significant; moves
    // past them. The byte coders' decoders take all the bytes of a step with
    // it in one go.
    uint32_t shift_in(uint32_t v, uint32_t n)
    {
        assert(has(4) && n <= 4);
        uint32_t w;
        std::memcpy(&w, p_, 4);
        uint64_t window = uint64_t(v) << 32 | __builtin_bswap32(w);
        p_ += n;
        return static_cast<uint32_t>(window >> (32 - 8 * n));
    }

    // Four bytes, least significant first; bytes past the end read as 0.
    uint32_t get_dword()
    {
        if (end_ - p_ >= 4) [[likely]] {
            uint32_t w = uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 |
                         uint32_t(p_[3]) << 24;
            p_ += 4;
            return w;
        }
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= get_byte() << (8 * i);
        return w;
    }

};

// A lease of the output stream, appending at out_buf[out_pos].
class ramd_writer : public ramd_lease<uint8_t, ramd_output> {
public:
    // True when out_buf is full. A decoder's loop runs while !full(): out_size
    // is then the number of bytes to produce.
    bool full() const { return p_ == end_; }

    void put_byte(uint32_t b)
    {
        if (p_ == end_) [[unlikely]]
            reserve(1);
        *p_++ = static_cast<uint8_t>(b);
    }

    void put_dword(uint32_t w)
    {
        if (end_ - p_ < 4) [[unlikely]]
            reserve(4);
        p_[0] = static_cast<uint8_t>(w);
        p_[1] = static_cast<uint8_t>(w >> 8);
        p_[2] = static_cast<uint8_t>(w >> 16);
        p_[3] = static_cast<uint8_t>(w >> 24);
        p_ += 4;
    }

    // Makes room for n more bytes, so that the unchecked puts below stay in
    // out_buf: one test per coding step instead of one per byte.
    void ensure(size_t n)
    {
        if (static_cast<size_t>(end_ - p_) < n) [[unlikely]]
            reserve(n);
    }

    // Only after ensure(4): stores w, most significant byte first, and keeps
    // its first n bytes (n <= 4); the others are overwritten by what follows.
    void put_be32_keep(uint32_t w, uint32_t n)
    {
        assert(n <= 4 && end_ - p_ >= 4);
        w = __builtin_bswap32(w);
        std::memcpy(p_, &w, 4);
        p_ += n;
    }

    // Only after ensure(8): the same for eight bytes (n <= 8).
    void put_be64_keep(uint64_t w, size_t n)
    {
        assert(n <= 8 && end_ - p_ >= 8);
        w = __builtin_bswap64(w);
        std::memcpy(p_, &w, 8);
        p_ += n;
    }

    // Adds 1 to the number that the bytes written since out_buf[first] form,
    // most significant first: the 0xFF bytes at its end become 0x00 and the
    // byte before them goes up by one (a carry-propagating coder's carry into
    // bytes already written). Never reaches before out_buf[first]; does
    // nothing once the output goes to the overflow sink, whose bytes are
    // thrown away. Rare, so out of line, on values only.
    void carry_into_written(uint64_t first) { carry_into_bytes(p_, first); }

private:
    [[gnu::noinline, gnu::cold]] static void carry_into_bytes(uint8_t* end, uint64_t first)
    {
        if (out_overflow)
            return;
        uint8_t* begin = out_buf + first;
        for (uint8_t* q = end; q > begin;)
            if (++*--q != 0)
                return;
        assert(!"a carry past the first byte of the stream");
    }

    void reserve(size_t need)
    {
        ramd_span s = ramd_grow(p_, need);
        p_ = s.p;
        end_ = s.end;
    }
};

// Points the process-wide streams at buffers that the caller owns, both at
// their start: `in_length` bytes to read at `in`, room for `out_length` at
// `out`. For code that codes outside a driver's pass (benchmarks, tests).
inline void ramd_point(const uint8_t* in, size_t in_length, uint8_t* out, size_t out_length)
{
    in_buf = const_cast<uint8_t*>(in);  // the coding loops only read their input
    in_size = in_length;
    in_pos = 0;
    out_buf = out;
    out_size = out_length;
    out_pos = 0;
    out_overflow = false;
}

// The plain operations on the process-wide streams, for the driver's header.
inline uint32_t get_byte()
{
    ramd_reader r;
    r.attach();
    return r.get_byte();
}
inline uint32_t get_dword()
{
    ramd_reader r;
    r.attach();
    return r.get_dword();
}
inline void put_byte(uint32_t b)
{
    ramd_writer w;
    w.attach();
    w.put_byte(b);
}
inline void put_dword(uint32_t v)
{
    ramd_writer w;
    w.attach();
    w.put_dword(v);
}
