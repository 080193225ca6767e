// A coder driven by hand through a list of coding steps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support.h"

// Decodes `stream` through the steps with a fresh Coder and returns how many
// bytes it read. Each target must lie inside its step's interval; after each
// step, after(i, target, c) may check more. Bytes behind the stream are
// there to be left unread. Stops at the first failure.
template <class Coder, class After>
uint64_t decode_steps_with(const bytes& stream, const std::vector<step>& steps, After after)
{
    bytes padded = stream;
    padded.insert(padded.end(), {0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A});
    streams s(padded, 0);
    Coder c;
    c.coder_init_dec();
    for (size_t i = 0; i < steps.size() && !testing::Test::HasFailure(); ++i) {
        const step& st = steps[i];
        uint32_t v = c.coder_target(st.total);
        EXPECT_TRUE(v >= st.cum && v < st.cum + st.freq) << "step " << i << " " << st << ": " << v;
        c.coder_decode(st.cum, st.freq, st.total);
        after(i, v, c);
    }
    c.in.detach();
    return in_pos;
}

template <class Coder>
uint64_t decode_steps(const bytes& stream, const std::vector<step>& steps)
{
    return decode_steps_with<Coder>(stream, steps, [](size_t, uint32_t, const Coder&) {});
}

// Encodes the steps with a fresh Coder into an output buffer that starts at
// `capacity` bytes (a small one makes the coder grow it) and returns the
// coder stream.
template <class Coder>
bytes encode_steps(const std::vector<step>& steps, size_t capacity = 16)
{
    streams s({}, capacity);
    Coder c;
    c.coder_init_enc();
    for (const step& st : steps)
        c.coder_encode(st.cum, st.freq, st.total);
    c.coder_flush();
    return s.output();
}
