// The calls a model makes, observed through the recording coder.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "support.h"

// The steps that a model's encoder makes for `source`.
template <void (*Encode)()>
std::vector<step> recorded_steps(const bytes& source)
{
    streams s(source, 0);
    Encode();
    return recording_coder::encoded;
}

// Decoding with the recorded steps as the coder's answers must make the same
// calls and restore the source, whether each answer lies at the bottom or at
// the top of its interval.
template <void (*Encode)(), void (*Decode)()>
void expect_mirrored_decoding(const bytes& source)
{
    std::vector<step> steps = recorded_steps<Encode>(source);
    for (bool high : {false, true}) {
        recording_coder::aim_high = high;
        streams s({}, source.size());
        Decode();
        EXPECT_EQ(recording_coder::decoded, steps) << "aim_high " << high;
        EXPECT_EQ(s.output(), source) << "aim_high " << high;
    }
    recording_coder::aim_high = false;
}
