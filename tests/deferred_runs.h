// What a coder with a held unit and a counted run of all-ones units behind
// it (cld-a's words, shindler's bytes) did at each shift, read from the units
// it wrote there; and the steered step sequences that take it through its
// deferred runs and carries.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "coder_steps.h"

// One letter:
//   w  the held unit went out as it was, no run behind it;
//   W  the held unit went out with a carry, no run behind it;
//   d  the candidate was all ones: nothing written, the run grew by one;
//   s  the held unit and its run went out unchanged (h, then all ones);
//   c  a carry went out into them (h + 1, then zeros);
//   -  nothing was shifted out;
//   ?  anything else.
// A step may shift more than once; then only what its first shift wrote is
// read.
template <class Unit>
char settled(Unit held, uint32_t pending_before, uint32_t pending_after,
             const std::vector<Unit>& written, Unit all_ones)
{
    if (written.empty()) {
        if (pending_after == pending_before)
            return '-';
        return pending_after == pending_before + 1 ? 'd' : '?';
    }
    if (written.size() < pending_before + 1)
        return '?';
    bool carry = written[0] == Unit(held + 1);
    if (!carry && written[0] != held)
        return '?';
    for (uint32_t i = 1; i <= pending_before; ++i)
        if (written[i] != (carry ? Unit(0) : all_ones))
            return '?';
    if (pending_before == 0)
        return carry ? 'W' : 'w';
    return carry ? 'c' : 's';
}

// A steered step sequence: the steps, what the encoder does at each shift
// and at the flush (one letter of settled() per step that shifted, "|", the
// flush's letter), and the stream it writes, in hex.
struct steered {
    const char* name;
    std::vector<step> steps;
    const char* path;
    const char* stream;
};

inline void PrintTo(const steered& k, std::ostream* os) { *os << k.name; }

struct encoded {
    std::string path;  // as steered::path
    bytes stream;
};

// Encodes the steps and flushes with a fresh Coder, reading at every step
// what it settled. held(c) and pending(c) are its held unit and the length
// of its run; units(b) cuts the bytes it wrote into units.
template <class Unit, class Coder, class Held, class Pending, class Units>
encoded encode_steered(const std::vector<step>& steps, Unit all_ones, Held held, Pending pending,
                       Units units)
{
    encoded e;
    streams s({}, 16);
    Coder c;
    c.coder_init_enc();
    auto run = [&](auto op) {
        Unit held_before = held(c);
        uint32_t pending_before = pending(c);
        c.out.detach();
        uint64_t from = out_pos;
        c.out.attach();
        op();
        c.out.detach();
        std::vector<Unit> written = units(bytes(out_buf + from, out_buf + out_pos));
        c.out.attach();
        return settled(held_before, pending_before, pending(c), written, all_ones);
    };
    for (const step& st : steps) {
        char what = run([&] { c.coder_encode(st.cum, st.freq, st.total); });
        if (what != '-')
            e.path += what;
    }
    e.path += '|';
    e.path += run([&] { c.coder_flush(); });
    e.stream = s.output();
    return e;
}
