#include "CODER/total_reciprocal.h"

namespace total_reciprocal {

namespace {

constexpr std::array<uint64_t, last - first + 1> make_table()
{
    std::array<uint64_t, last - first + 1> t{};
    for (uint32_t d = first; d <= last; ++d)
        t[d - first] = of(d);
    return t;
}

}  // namespace

// Aligned to a cache line, so that the eight entries of a line are eight
// consecutive totals.
alignas(64) constexpr std::array<uint64_t, last - first + 1> table = make_table();

}  // namespace total_reciprocal
