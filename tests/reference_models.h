// Plain forms of the models and coders, for differential tests of the fast
// loops: each is written straight from the description of its technique,
// one step at a time, with no shortcut (the encoder's sums are loops, the
// decoder's searches are walks, normalisation goes one byte per turn), and
// works on a byte vector instead of the memory streams.
//
// A reference coder provides init_enc(), encode(cum, freq, total), flush(),
// init_dec(), target(total) and decode(cum, freq, total); a reference model
// encode(coder, source) and decode(coder, length). Bytes read past the end of
// the stream are 0, as with the memory streams.
//
// Where decoding a damaged stream is left open (a target that no encoder
// produces), the forms below take the same choice as the suite's models, so
// that garbage decodes to the same bytes in both.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "driver/compressed_file.h"

namespace reference {

using bytes = std::vector<uint8_t>;

// The stream shared by the reference coders: bytes appended, bytes read.
struct stream {
    bytes data;
    size_t pos = 0;

    void put(uint32_t b) { data.push_back(static_cast<uint8_t>(b)); }
    uint32_t get() { return pos < data.size() ? data[pos++] : (pos = data.size(), 0u); }
};

// The carryless byte coder.
struct subbotin {
    stream s;
    uint32_t low = 0, range = 0, code = 0;

    void init_enc() { low = 0, range = 0xFFFFFFFF; }
    // One normalisation turn: false when it stops; reading or writing the byte
    // is left to the caller.
    bool turn()
    {
        if ((low ^ (low + range)) >= (1u << 24)) {
            if (range >= (1u << 16))
                return false;
            range = (0u - low) & 0xFFFF;
        }
        return true;
    }
    void encode(uint32_t cum, uint32_t freq, uint32_t total)
    {
        uint32_t r = range / total;
        low += cum * r;
        range = freq * r;
        while (turn()) {
            s.put(low >> 24);
            low <<= 8;
            range <<= 8;
        }
    }
    void flush()
    {
        for (int i = 0; i < 4; ++i) {
            s.put(low >> 24);
            low <<= 8;
        }
    }
    void init_dec()
    {
        low = 0, range = 0xFFFFFFFF, code = 0;
        for (int i = 0; i < 4; ++i)
            code = code << 8 | s.get();
    }
    uint32_t target(uint32_t total)
    {
        range /= total;
        return (code - low) / range;
    }
    void decode(uint32_t cum, uint32_t freq, uint32_t)
    {
        low += cum * range;
        range *= freq;
        while (turn()) {
            code = code << 8 | s.get();
            low <<= 8;
            range <<= 8;
        }
    }
};

// The carry-propagating byte coder.
struct shindler {
    stream s;
    uint32_t low = 0, pending_ff = 0, held_byte = 0, carry = 0, range = 0, code = 0;

    void init_enc() { low = 0, pending_ff = 0, held_byte = 0, carry = 0, range = 0xFFFFFFFF; }
    void shift_byte_out()
    {
        if (carry != 0) {
            s.put(held_byte + 1);
            carry = 0;
            for (; pending_ff > 0; --pending_ff)
                s.put(0x00);
            held_byte = low >> 24;
        } else if (low < 0xFF000000u) {
            s.put(held_byte);
            for (; pending_ff > 0; --pending_ff)
                s.put(0xFF);
            held_byte = low >> 24;
        } else {
            ++pending_ff;
        }
    }
    void encode(uint32_t cum, uint32_t freq, uint32_t total)
    {
        uint32_t r = range / total;
        range = r;
        uint32_t added = low + cum * r;
        if (added < low)
            carry = 1;
        low = added;
        range = r * freq;
        while (range < 0x01000000u) {
            range <<= 8;
            shift_byte_out();
            low <<= 8;
        }
    }
    void flush()
    {
        low += 1;
        if (low == 0)
            carry = 1;
        for (int i = 0; i < 5; ++i) {
            shift_byte_out();
            low <<= 8;
        }
    }
    void init_dec()
    {
        low = 0, range = 0xFFFFFFFF, code = 0;
        for (int i = 0; i < 5; ++i)
            code = code << 8 | s.get();
    }
    uint32_t target(uint32_t total)
    {
        range /= total;
        return (code - low) / range;
    }
    void decode(uint32_t cum, uint32_t freq, uint32_t)
    {
        low += cum * range;
        range *= freq;
        while (range < 0x01000000u) {
            code = code << 8 | s.get();
            low <<= 8;
            range <<= 8;
        }
    }
};

#if defined(__x86_64__) || defined(__i386__)
// The extended-precision word coder, encoder only: its stream depends on the
// x87 unit's 64-bit significand and rounding toward zero, which long double
// gives on x86 once the control word is 0x0F7F. low is kept as an unsigned
// 64-bit number (bit 63 the carry).
struct cld_a {
    stream s;
    long double range = 0, round_bias = 0, round_base = 0;
    uint64_t low = 0;
    uint32_t held_word = 0, pending_words = 0;
    uint16_t saved_cw = 0;

    void put_word(uint32_t w)
    {
        for (int i = 0; i < 4; ++i)
            s.put(w >> (8 * i));
    }
    void init_enc()
    {
        uint16_t cw = 0x0F7F;
        asm volatile("fnstcw %0" : "=m"(saved_cw) : : "memory");
        asm volatile("fninit\n\tfldcw %0" : : "m"(cw) : "memory");
        held_word = 0, pending_words = 0, low = 0;
        volatile float two_63 = 9223372036854775808.0f;  // the single-precision 2^63
        round_base = two_63;
        round_bias = round_base + 1;
        volatile int64_t initial = 0x7FFFFFFFFFFFFFFF;
        range = static_cast<long double>(initial);
    }
    void shift_word_out()
    {
        uint32_t w = static_cast<uint32_t>(low >> 31);
        uint32_t c = static_cast<uint32_t>(low >> 63);
        low = (low & 0x7FFFFFFF) << 32;
        if (w == 0xFFFFFFFF) {
            ++pending_words;
            return;
        }
        put_word(held_word + c);
        for (; pending_words > 0; --pending_words)
            put_word(c ? 0x00000000 : 0xFFFFFFFF);
        held_word = w;
    }
    void encode(uint32_t cum, uint32_t freq, uint32_t total)
    {
        long double q = range / static_cast<long double>(static_cast<int32_t>(total));
        long double top = q * static_cast<long double>(static_cast<int32_t>(cum + freq));
        long double bot = q * static_cast<long double>(static_cast<int32_t>(cum));
        long double d = (bot + round_bias) - round_base;
        low += static_cast<uint64_t>(d);
        range = top - d;
        if (range < 2147483648.0L) {
            uint64_t k = static_cast<uint64_t>(range);
            range = static_cast<long double>(k << 32 | 0xFFFFFFFF);
            shift_word_out();
        }
    }
    void flush()
    {
        low += 1;
        for (int i = 0; i < 3; ++i)
            shift_word_out();
        asm volatile("fldcw %0" : : "m"(saved_cw) : "memory");
    }
};
#else
// Off x86 there is no x87 unit to give the word coder's arithmetic: a
// placeholder with no operations, so that the programs' table still names a
// plain form for every coder.
struct cld_a {};
#endif

// The plain frequency table: counts summed afresh, the decoder walks up.
struct o0c_v0 {
    uint32_t count[256];
    uint32_t total = 256;

    o0c_v0()
    {
        for (uint32_t& c : count)
            c = 1;
    }
    void update(uint32_t c)
    {
        count[c] += 1;
        total += 1;
        if (total > 65536) {
            total = 0;
            for (uint32_t& x : count) {
                x -= x >> 1;
                total += x;
            }
        }
    }
    template <class Coder>
    void encode(Coder& coder, const bytes& source)
    {
        coder.init_enc();
        for (uint8_t c : source) {
            uint32_t cum = 0;
            for (uint32_t s = 0; s < c; ++s)
                cum += count[s];
            coder.encode(cum, count[c], total);
            update(c);
        }
        coder.flush();
    }
    template <class Coder>
    bytes decode(Coder& coder, size_t length)
    {
        bytes out;
        coder.init_dec();
        while (out.size() < length) {
            uint32_t t = coder.target(total);
            uint32_t s = 0;
            uint32_t sum = count[0];
            while (sum <= t && s < 255)  // a damaged stream ends at byte 255
                sum += count[++s];
            coder.decode(sum - count[s], count[s], total);
            update(s);
            out.push_back(static_cast<uint8_t>(s));
        }
        return out;
    }
};

// The frequency-sorted list of (symbol, count) pairs with its one exchange.
struct o0c_v1 {
    struct entry {
        uint32_t symbol, count;
    };
    entry list[256];
    uint32_t total = 256;

    o0c_v1()
    {
        for (uint32_t k = 0; k < 256; ++k)
            list[k] = {k, 1};
    }
    void rescale()
    {
        list[0].count -= list[0].count >> 1;
        total = list[0].count;
        for (uint32_t k = 1; k < 256; ++k) {
            list[k].count -= list[k].count >> 1;
            total += list[k].count;
            if (list[k].count > list[k - 1].count) {
                entry e = list[k];
                uint32_t i = k;
                while (i > 0 && list[i - 1].count < e.count) {
                    list[i] = list[i - 1];
                    --i;
                }
                list[i] = e;
            }
        }
    }
    // Adds 8 at position j and makes the one exchange toward the head.
    void raise(uint32_t j)
    {
        list[j].count += 8;
        total += 8;
        if (j > 0 && list[j].count > list[j - 1].count) {
            entry e = list[j];
            list[j] = list[j - 1];
            list[j - 1] = e;
        }
    }
    template <class Coder>
    void encode(Coder& coder, const bytes& source)
    {
        coder.init_enc();
        for (uint8_t c : source) {
            if (total > 65536)
                rescale();
            uint32_t cum = 0, j = 0;
            while (list[j].symbol != c)
                cum += list[j++].count;
            coder.encode(cum, list[j].count, total);
            raise(j);
        }
        coder.flush();
    }
    template <class Coder>
    bytes decode(Coder& coder, size_t length)
    {
        bytes out;
        coder.init_dec();
        while (out.size() < length) {
            if (total > 65536)
                rescale();
            uint32_t v = coder.target(total);
            uint32_t j = 0, acc = list[0].count;
            while (acc <= v && j < 255)  // a damaged stream ends at position 255
                acc += list[++j].count;
            coder.decode(acc - list[j].count, list[j].count, total);
            out.push_back(static_cast<uint8_t>(list[j].symbol));
            raise(j);
        }
        return out;
    }
};

// The escape model: cell 0 the escape, cell s + 1 the count of byte s.
struct o0c_v2 {
    uint32_t cell[257] = {1};
    uint32_t total = 1;
    uint32_t nonzero = 1;

    void rescale()
    {
        uint32_t drops = 0;
        cell[0] -= cell[0] / 2;
        nonzero = 1;
        for (uint32_t s = 1; s < 257; ++s) {
            drops += cell[s] == 1;
            cell[s] /= 2;
            nonzero += cell[s] != 0;
        }
        cell[0] += drops - drops / 2;
        total = 0;
        for (uint32_t x : cell)
            total += x;
    }
    void add_novel(uint32_t c)
    {
        cell[c + 1] = 8;
        cell[0] += 8;
        total += 16;
        nonzero += 1;
    }
    template <class Coder>
    void encode(Coder& coder, const bytes& source)
    {
        coder.init_enc();
        for (uint8_t c : source) {
            if (total > 65536)
                rescale();
            if (cell[c + 1] != 0) {
                uint32_t cum = 0;
                for (uint32_t i = 0; i <= c; ++i)
                    cum += cell[i];
                coder.encode(cum, cell[c + 1], total);
                cell[c + 1] += 16;
                total += 16;
            } else {
                coder.encode(0, cell[0], total);
                uint32_t position = 0;
                for (uint32_t s = 0; s < c; ++s)
                    position += cell[s + 1] == 0;
                coder.encode(position, 1, 257 - nonzero);
                add_novel(c);
            }
        }
        coder.flush();
    }
    // Damaged streams: a first target at or above total counts as total - 1,
    // a second one at or above the number of unseen values as the last unseen
    // value, and an escape with no value unseen gives byte 0 and no second
    // step.
    template <class Coder>
    bytes decode(Coder& coder, size_t length)
    {
        bytes out;
        coder.init_dec();
        while (out.size() < length) {
            if (total > 65536)
                rescale();
            uint32_t t = coder.target(total);
            if (t >= total)
                t = total - 1;
            uint32_t c = 0;
            if (t < cell[0]) {
                coder.decode(0, cell[0], total);
                uint32_t unseen = 257 - nonzero;
                if (unseen > 0) {
                    uint32_t u = coder.target(unseen);
                    if (u >= unseen)
                        u = unseen - 1;
                    uint32_t seen_zeros = 0;
                    for (c = 0; c < 256; ++c)
                        if (cell[c + 1] == 0 && seen_zeros++ == u)
                            break;
                    coder.decode(u, 1, unseen);
                    add_novel(c);
                }
            } else {
                uint32_t sum = cell[0];
                while (!(t < sum + cell[c + 1]))
                    sum += cell[1 + c++];
                coder.decode(sum, cell[c + 1], total);
                cell[c + 1] += 16;
                total += 16;
            }
            out.push_back(static_cast<uint8_t>(c));
        }
        return out;
    }
};

// The binary tree of left-subtree sums over the bits of a byte.
struct o0c_vs4 {
    uint32_t left_sum[127];
    uint32_t count[256];
    uint32_t total;

    o0c_vs4()
    {
        for (uint32_t& c : count)
            c = 2;
        rescale();
    }
    void rescale()
    {
        for (uint32_t& x : left_sum)
            x = 0;
        total = 1;
        for (uint32_t s = 0; s < 256; ++s) {
            count[s] >>= 1;
            if (count[s] == 0)
                count[s] = 1;
            for (uint32_t k = 0; k < 7; ++k)
                if (((s >> (7 - k)) & 1) == 0)
                    left_sum[(1u << k) - 1 + (s >> (8 - k))] += count[s];
            total += count[s];
        }
    }
    template <class Coder>
    void encode(Coder& coder, const bytes& source)
    {
        coder.init_enc();
        for (uint8_t c : source) {
            uint32_t cum = 0;
            for (uint32_t k = 0; k < 7; ++k) {
                uint32_t i = (1u << k) - 1 + (c >> (8 - k));
                if ((c >> (7 - k)) & 1)
                    cum += left_sum[i];
                else
                    left_sum[i] += 16;
            }
            if (c & 1)
                cum += count[c - 1];
            uint32_t freq = count[c];
            count[c] += 16;
            coder.encode(cum, freq, total);
            total += 16;
            if (total > 65519)
                rescale();
        }
        coder.flush();
    }
    template <class Coder>
    bytes decode(Coder& coder, size_t length)
    {
        bytes out;
        coder.init_dec();
        while (out.size() < length) {
            uint32_t t = coder.target(total);
            uint32_t r = t, p = 0;
            for (uint32_t k = 0; k < 7; ++k) {
                uint32_t i = (1u << k) - 1 + p;
                if (r < left_sum[i]) {
                    left_sum[i] += 16;
                    p = 2 * p;
                } else {
                    r -= left_sum[i];
                    p = 2 * p + 1;
                }
            }
            uint32_t c = 2 * p;
            if (r >= count[c]) {
                r -= count[c];
                c += 1;
            }
            uint32_t freq = count[c];
            count[c] += 16;
            coder.decode(t - r, freq, total);
            total += 16;
            if (total > 65519)
                rescale();
            out.push_back(static_cast<uint8_t>(c));
        }
        return out;
    }
};

// A whole compressed file: the 4-byte length, then the stream.
template <class Model, class Coder>
bytes compress(const bytes& source)
{
    Model model;
    Coder coder;
    for (uint8_t b : compressed_file::header(source.size()))
        coder.s.put(b);
    model.encode(coder, source);
    return coder.s.data;
}

template <class Model, class Coder>
bytes decompress(const bytes& file)
{
    Model model;
    Coder coder;
    coder.s.data = file;
    coder.s.pos = std::min<size_t>(compressed_file::header_size, file.size());
    return model.decode(coder, static_cast<uint32_t>(compressed_file::header_length(file)));
}

}  // namespace reference
