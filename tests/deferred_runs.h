// What a coder with a held unit and a counted run of all-ones units behind
// it (cld-a's words, shindler's bytes) did at one shift, read from the units
// it wrote there.
#pragma once

#include <cstdint>
#include <vector>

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
