// o0c_v1: frequency-sorted list, order 0.
//
// The 256 byte values stand in a list of (symbol, count) entries, roughly in
// order of decreasing count; position 0 is the head. The interval of the
// entry at position j is [sum of the counts in front of it, + its count), so
// the intervals follow list order and fill [0, total) without a gap. Counts
// start at 1 with the values in ascending order, and total at 256.
//
// Each coded byte adds 8 to its count and then moves one place toward the
// head if its count has become greater than its neighbour's there (an equal
// count does not move). The head is coded with cum 0, without a walk. Before
// each byte, if total has passed 65536, every count is halved rounding up
// (so none falls to 0) and the list is sorted again by a stable insertion
// sort on the halved counts. Because the test comes before the byte, a byte
// is always coded with total <= 65536 even though its own update may take
// total beyond it.
//
// Layout: the list is kept as parallel arrays (counts, symbols), plus the
// position of every byte value, so that the encoder goes straight to its
// entry and sums the counts in front of it in one data-parallel pass
// (count_scan.h), instead of comparing symbols along the way. The sums are the
// same as those of a walk from the head.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "CODER/coder.h"
#include "IOLIB/io_ramd.h"
#include "MODEL/count_scan.h"

namespace o0c_v1 {

inline constexpr const char* component = "MODEL/o0c_v1";
inline constexpr uint32_t limit = 65536;
inline constexpr uint32_t increment = 8;

// The list's sums and stores in two forms that give the same results: plain
// scalar code, and (where the build has AVX2) branch-free vector code; the
// unqualified names in `scan` take the vector form where it exists, and the
// tests hold each pair against each other. Every function is noexcept (see
// count_scan.h: otherwise g++ 12 keeps the coder's state in memory).
namespace scan {

// The two counts that an update has written to the list but not yet to
// memory: count[j - 1] = front and count[j] = back, 0 < j < 256, each
// differing from the count in memory by the delta beside it. A pair that
// changes nothing is (1, count[0], count[1], 0, 0).
struct pending {
    uint32_t j;
    uint32_t front;
    uint32_t back;
    uint32_t front_delta;
    uint32_t back_delta;
};

namespace plain {

// count[j - 1] = front and count[j] = back, 0 < j < 256.
KELVORO_STEP void set_pair(uint32_t* count, uint32_t j, uint32_t front, uint32_t back) noexcept
{
    count[j - 1] = front;
    count[j] = back;
}

// The first position whose running sum from the head exceeds t, and the
// sum of the counts in front of it; t < the sum of all 256 counts.
KELVORO_STEP uint32_t find(const uint32_t* count, uint32_t t, uint32_t& cum) noexcept
{
    const count_scan::found f = count_scan::plain::find(count, t, 0);
    cum = f.cum;
    return f.s;
}

// find() on the counts with p's pair written, which goes to memory first.
KELVORO_STEP count_scan::found find_pending(uint32_t* count, uint32_t t, const pending& p) noexcept
{
    set_pair(count, p.j, p.front, p.back);
    return count_scan::plain::find(count, t, 0);
}

}  // namespace plain

#if defined(__AVX2__)

namespace avx2 {

using count_scan::avx2::load;

// count_scan::sum_below with the choice between the half's sum s and
// sum_all - s made by arithmetic: as a select, g++ 12 turned it into a
// branch here, which mispredicts on nearly every other byte of random data,
// where the position is uniform. m is all ones for the upper half, and
// (s ^ m) - m is then -s.
KELVORO_STEP uint32_t sum_below(const uint32_t* count, uint32_t j, uint32_t sum_all) noexcept
{
    const uint32_t s = count_scan::avx2::sum_of_half(count, j);
    const uint32_t m = 0u - (j >> 7);
    return ((s ^ m) - m) + (sum_all & m);
}

// count[j - 1] = front and count[j] = back as vector stores of the aligned
// eights that hold them (see count_scan::avx2::set_count: the next sums read
// the counts with vector loads, which a vector store forwards to). Both
// eights are read before either is written; when the two positions share an
// eight, the second store writes both counts and overwrites the first.
// `count` is aligned to 32 bytes; 0 < j < 256.
KELVORO_STEP void set_pair(uint32_t* count, uint32_t j, uint32_t front, uint32_t back) noexcept
{
    __m256i* first = reinterpret_cast<__m256i*>(count + ((j - 1) & ~7u));
    __m256i* second = reinterpret_cast<__m256i*>(count + (j & ~7u));
    const __m256i v1 = _mm256_load_si256(first);
    const __m256i v2 = _mm256_load_si256(second);
    const __m256i fv = _mm256_set1_epi32(static_cast<int32_t>(front));
    const __m256i bv = _mm256_set1_epi32(static_cast<int32_t>(back));
    const __m256i lane = count_scan::avx2::lanes_from(0);
    const __m256i d = _mm256_set1_epi32(static_cast<int32_t>(j & 7));
    const __m256i at_front = _mm256_cmpeq_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>((j - 1) & 7)));
    // Lane j - 1 of the second eight: none when j starts it.
    const __m256i front_in_second = _mm256_cmpeq_epi32(count_scan::avx2::lanes_from(1), d);
    const __m256i at_back = _mm256_cmpeq_epi32(lane, d);
    _mm256_store_si256(first, _mm256_blendv_epi8(v1, fv, at_front));
    _mm256_store_si256(second, _mm256_blendv_epi8(_mm256_blendv_epi8(v2, fv, front_in_second), bv, at_back));
}

// plain::find from the counts alone, with no loop and no branch:
// count_scan::avx2::find_settling with no increment held.
KELVORO_STEP uint32_t find(uint32_t* count, uint32_t t, uint32_t& cum) noexcept
{
    const count_scan::found f = count_scan::avx2::find_settling(count, t, 0, {});
    cum = f.cum;
    return f.s;
}

// plain::find_pending without a loop or a branch: count_scan's
// find_settling with a pair of counts held instead of one increment. The
// counts are read by row with the pair still held; its two deltas are added
// to the running sums in registers, and the pair goes to memory (set_pair)
// before t's row is read, long after the store. Holding the pair keeps the
// row loads ahead of its stores in program order: stores whose addresses
// come only with the previous byte's search, which the loads would
// otherwise wait for, or pass and be replayed.
KELVORO_STEP count_scan::found find_pending(uint32_t* count, uint32_t t, const pending& p) noexcept
{
    using namespace count_scan::avx2;
    __m256i r[2];
    row_sums(count, r);
    const __m256i pair = _mm256_add_epi32(r[0], r[1]);
    const __m256i groups = _mm256_sub_epi32(prefix8(pair), pair);
    const __m256i front_row = _mm256_set1_epi32(static_cast<int32_t>((p.j - 1) >> 4));
    const __m256i back_row = _mm256_set1_epi32(static_cast<int32_t>(p.j >> 4));
    const __m256i front_delta = _mm256_set1_epi32(static_cast<int32_t>(p.front_delta));
    const __m256i back_delta = _mm256_set1_epi32(static_cast<int32_t>(p.back_delta));
    const __m256i tv = _mm256_set1_epi32(static_cast<int32_t>(t));
    uint32_t above = 0;
    __m256i base = _mm256_setzero_si256();
    for (int q = 0; q < 2; ++q) {
        const __m256i rows = _mm256_add_epi32(_mm256_slli_epi32(lanes_from(0), 1), _mm256_set1_epi32(q));
        const __m256i held = _mm256_add_epi32(_mm256_andnot_si256(_mm256_cmpgt_epi32(front_row, rows), front_delta),
                                              _mm256_andnot_si256(_mm256_cmpgt_epi32(back_row, rows), back_delta));
        const __m256i running = _mm256_add_epi32(_mm256_add_epi32(groups, q ? pair : r[0]), held);
        const __m256i past = _mm256_cmpgt_epi32(running, tv);
        above += static_cast<uint32_t>(__builtin_popcount(_mm256_movemask_ps(_mm256_castsi256_ps(past))));
        base = _mm256_max_epi32(base, _mm256_andnot_si256(past, running));
    }
    base = _mm256_max_epi32(base, _mm256_permute2x128_si256(base, base, 0x01));
    base = _mm256_max_epi32(base, _mm256_shuffle_epi32(base, _MM_SHUFFLE(1, 0, 3, 2)));
    base = _mm256_max_epi32(base, _mm256_shuffle_epi32(base, _MM_SHUFFLE(2, 3, 0, 1)));
    set_pair(count, p.j, p.front, p.back);
    return search_row(count, 16 - above, tv, base);
}

}  // namespace avx2

#endif

// The first position whose running sum from the head exceeds t, and the
// counts in front of it in cum; t < the sum of all 256 counts. `count` is
// aligned to 32 bytes.
KELVORO_STEP uint32_t find(uint32_t* count, uint32_t t, uint32_t& cum) noexcept
{
#if defined(__AVX2__)
    return avx2::find(count, t, cum);
#else
    return plain::find(count, t, cum);
#endif
}

// find() with p's pair held, which goes to memory. t < the sum of the 256
// counts with the pair written. `count` is aligned to 32 bytes.
KELVORO_STEP count_scan::found find_pending(uint32_t* count, uint32_t t, const pending& p) noexcept
{
    assert(p.j > 0 && p.j < 256);
    assert(p.front - count[p.j - 1] == p.front_delta && p.back - count[p.j] == p.back_delta);
#if defined(__AVX2__)
    return avx2::find_pending(count, t, p);
#else
    return plain::find_pending(count, t, p);
#endif
}

KELVORO_STEP void set_pair(uint32_t* count, uint32_t j, uint32_t front, uint32_t back) noexcept
{
    assert(j > 0 && j < 256);
#if defined(__AVX2__)
    avx2::set_pair(count, j, front, back);
#else
    plain::set_pair(count, j, front, back);
#endif
}

// count[0] + ... + count[j - 1]; sum_all is the sum of all 256 counts (see
// count_scan::sum_below for the bounds).
KELVORO_STEP uint32_t sum_below(const uint32_t* count, uint32_t j, uint32_t sum_all) noexcept
{
    assert(j < 256);
#if defined(__AVX2__)
    const uint32_t s = avx2::sum_below(count, j, sum_all);
    assert(s == count_scan::plain::sum_below(count, j));
    return s;
#else
    (void)sum_all;
    return count_scan::plain::sum_below(count, j);
#endif
}

}  // namespace scan

struct list {
    alignas(32) uint32_t count[256];  // count of the entry at each position
    uint8_t symbol[256];    // byte value of the entry at each position
    uint8_t position[256];  // position of each byte value
    uint32_t total;

    list()
    {
        for (uint32_t k = 0; k < 256; ++k) {
            count[k] = 1;
            symbol[k] = static_cast<uint8_t>(k);
            position[k] = static_cast<uint8_t>(k);
        }
        total = 256;
    }

    // The walk through the head's 32 entries: true, with the position whose
    // interval holds t and its cum, when t lies in the head; false when t
    // lies past it. t is below the loop's total (the decoder keeps its total
    // in a local, so the member may lag behind: not asserted here).
    //
    // One entry at a time, unrolled: every position has a test and a branch
    // of its own. The walk's exit is where it mispredicts, and a branch per
    // position lets the predictor learn, from the history of the bytes
    // before, at which position each walk ends, where one branch for all
    // positions (or a branch per group of eight and one for the entries
    // inside the group) shares one entry among them. o0c_v1-subbotin decode,
    // text: 37.5 cycles per byte (AMD EPYC, family 25, model 1).
    //
    // Leaving the head after its 32nd entry is predicted on both kinds of
    // data: past the head the random data's bytes stand, at uniform
    // positions, where the decoder searches with no branch (scan::find), or
    // the list is flat and the decoder takes its flat path instead
    // (decode_file). The head's walk comes before the search also on random
    // data: with the search first (the head left by a bound on its sum), the
    // search's loads went ahead of the previous byte's count stores, whose
    // addresses come late, and decoding took 120 to 130.
    KELVORO_STEP bool find_in_head(uint32_t t, uint32_t& j, uint32_t& cum) const
    {
        uint32_t acc = 0;
#pragma GCC unroll 32
        for (uint32_t k = 0; k < 32; ++k) {
            if (acc + count[k] > t) {
                j = k;
                cum = acc;
                return true;
            }
            acc += count[k];
        }
        return false;
    }

    // The position whose interval holds t, and its cum; t < total. (Not
    // const: the vector search writes back a held increment, here none.)
    KELVORO_STEP uint32_t find(uint32_t t, uint32_t& cum)
    {
        uint32_t j;
        if (!find_in_head(t, j, cum))
            j = scan::find(count, t, cum);
        return j;
    }

    // Adds the increment to the head's count.
    // A count changes by a vector store of its eight (count_scan::set_count)
    // when Vector is true, as the encoder does: its next sum reads the counts
    // with vector loads, which take a vector store's value from the store
    // queue but would wait for a scalar store to leave the core. The
    // decoder's search reads the head's count first and alone, which a
    // scalar store serves at once, so it changes counts with scalar stores.
    template <bool Vector>
    KELVORO_STEP void set(uint32_t j, uint32_t v)
    {
        if constexpr (Vector)
            count_scan::set_count(count, j, v);
        else
            count[j] = v;
    }

    // The raises below change the counts, the symbols and the positions,
    // not total: the coding loops keep total in a local, which g++ 12 keeps
    // in a register, where the member went to memory and back for every
    // byte. The loops add the increment to their total for every byte.
    // o0c_v1-subbotin decode, text: 36.8 cycles per byte (AMD EPYC, family
    // 25, model 1).

    // Adds the increment to the head's count.
    template <bool Vector>
    KELVORO_STEP void raise_head()
    {
        set<Vector>(0, count[0] + increment);
    }

    // Adds the increment to the count at position j > 0 and moves the entry
    // one place toward the head if its count is now the greater.
    //
    // In the decoder's head (Vector false) the exchange is marked unlikely,
    // which takes it out of the straight path: the bytes of typical data
    // rarely exchange there, and the path that they take then has one taken
    // jump less. The encoder's head keeps the layout that g++ 12 chooses,
    // which measured faster there.
    template <bool Vector>
    KELVORO_STEP void raise(uint32_t j)
    {
        assert(j > 0 && j < 256);
        const uint32_t f = count[j] + increment;
        const uint32_t in_front = count[j - 1];
        if constexpr (Vector) {
            if (f > in_front)
                exchange<Vector>(j, f, in_front);
            else
                set<Vector>(j, f);
        } else {
            if (f > in_front) [[unlikely]]
                exchange<Vector>(j, f, in_front);
            else
                set<Vector>(j, f);
        }
    }

    // raise(j)'s exchange: the entry at j, whose count is now f, moves in
    // front of the one at j - 1, whose count is in_front.
    template <bool Vector>
    KELVORO_STEP void exchange(uint32_t j, uint32_t f, uint32_t in_front)
    {
        const uint8_t s = symbol[j];
        const uint8_t t = symbol[j - 1];
        set<Vector>(j - 1, f);
        set<Vector>(j, in_front);
        symbol[j - 1] = s;
        symbol[j] = t;
        position[s] = static_cast<uint8_t>(j - 1);
        position[t] = static_cast<uint8_t>(j);
    }

    // raise(j) without a branch: both entries are written whether they
    // exchange or not, the greater count in front. On random data the
    // exchange is made for about 60 % of the bytes in no pattern, and its
    // branch mispredicts on nearly every other byte. Vector stores the counts
    // as set<true> does; otherwise scalar stores.
    template <bool Vector>
    KELVORO_STEP void raise_branch_free(uint32_t j)
    {
        assert(j > 0 && j < 256);
        const uint32_t f = count[j] + increment;
        const uint32_t in_front = count[j - 1];
        // The two symbols as one 16-bit word, exchanged by a swap of its
        // bytes, read and written with one load and one store where two of
        // each took two more operations on the load and store ports for every
        // byte past the head.
        uint16_t both;
        std::memcpy(&both, symbol + j - 1, 2);
        // All ones when the entry passes the one in front.
        const uint32_t pass = 0u - static_cast<uint32_t>(f > in_front);
        const uint32_t pair = both;
        const uint32_t swapped = (pair >> 8) | ((pair & 0xFF) << 8);
        const uint32_t now = pair ^ ((pair ^ swapped) & pass);
        // symbol[j - 1] is the word's first byte in memory.
        constexpr bool little = std::endian::native == std::endian::little;
        const uint32_t front = little ? now & 0xFF : now >> 8;
        const uint32_t back = little ? now >> 8 : now & 0xFF;
        const uint32_t high = in_front ^ ((f ^ in_front) & pass);
        const uint32_t low = f ^ in_front ^ high;
        if constexpr (Vector)
            scan::set_pair(count, j, high, low);
        else
            scan::plain::set_pair(count, j, high, low);
        both = static_cast<uint16_t>(now);
        std::memcpy(symbol + j - 1, &both, 2);
        position[front] = static_cast<uint8_t>(j - 1);
        position[back] = static_cast<uint8_t>(j);
    }

    // raise_branch_free(j) for the decoder's search with a held pair
    // (scan::find_pending), j < 256: the symbols go to memory, the two
    // counts are returned as the pair to hold. At the head (j 0, rare where
    // this is used) the head's count is raised, held as the pair at 1. The
    // decoder never reads position[], which this leaves as it was (rescale
    // sets it again).
    KELVORO_STEP scan::pending raise_held(uint32_t j)
    {
        assert(j < 256);
        if (j == 0) [[unlikely]]
            return {1, count[0] + increment, count[1], increment, 0};
        const uint32_t f = count[j] + increment;
        const uint32_t in_front = count[j - 1];
        const uint32_t s = symbol[j];
        const uint32_t t = symbol[j - 1];
        const uint32_t pass = 0u - static_cast<uint32_t>(f > in_front);
        const uint32_t moved = (s ^ t) & pass;
        symbol[j - 1] = static_cast<uint8_t>(t ^ moved);
        symbol[j] = static_cast<uint8_t>(s ^ moved);
        const uint32_t high = in_front ^ ((f ^ in_front) & pass);
        const uint32_t low = f ^ in_front ^ high;
        return {j, high, low, high - in_front, low - count[j]};
    }

    // Whether the list is flat: the head's 32 entries hold less than half
    // of the total, so that most bytes are coded past the head (random-like
    // data: about 12 % of them fall in the head). The decoder, and the
    // encoder with a byte coder, then send every byte through the
    // branch-free path, where the test for the head would mispredict on the
    // bytes that fall in it. This only chooses the loops' code paths: both
    // give the same steps.
    bool flat() const
    {
        uint32_t head = 0;
        for (uint32_t k = 0; k < 32; ++k)
            head += count[k];
        return head * 2 < total;
    }

    // Halves every count, rounding up, and sorts the list by non-increasing
    // count; entries with equal counts keep their order.
    //
    // Out of line: expanded in the coding loops, its sort's registers made
    // g++ 12 keep the coder's low, range and code in stack slots across the
    // whole loop, a store and a reload on the chain of every step. Called
    // once in about 4090 bytes, it costs nothing measurable as a call.
    [[gnu::noinline]] void rescale()
    {
        total = 0;
        for (uint32_t k = 0; k < 256; ++k) {
            uint32_t f = count[k] - (count[k] >> 1);
            uint8_t s = symbol[k];
            total += f;
            // Positions 0 to k - 1 are halved and sorted already.
            uint32_t i = k;
            while (i > 0 && count[i - 1] < f) {
                count[i] = count[i - 1];
                symbol[i] = symbol[i - 1];
                --i;
            }
            count[i] = f;
            symbol[i] = s;
        }
        for (uint32_t k = 0; k < 256; ++k)
            position[symbol[k]] = static_cast<uint8_t>(k);
    }
};

// Whether the encoder exchanges past the head without a branch. With the
// byte coders, whose step is short, the exchange's mispredicted branch costs
// more than the stores of both entries (o0c_v1-subbotin encode, random: 38.7
// cycles per byte, 42 with the branch). A coder that declares its step long
// (cld-a, with its x87 division) hides the branch's mispredictions behind
// it, and there the branch-free form's extra registers made g++ 12 keep more
// of the loop's state in stack slots (o0c_v1-cld-a encode, random: 57.5 with
// the branch, 62.6 without; AMD EPYC, family 25, model 1).
template <class Coder>
concept long_step_coder = Coder::long_step;
template <class Coder>
inline constexpr bool branch_free_exchange = !long_step_coder<Coder>;

// The coding loops' code path is chosen (list::flat) at each rescale, and on
// a flat list again every choice_bytes bytes, so that data that turns
// typical leaves the flat path soon; a list that is not flat keeps the
// head's path until the next rescale. Before the first rescale the list
// starts flat.
inline constexpr uint32_t choice_bytes = 512;

// The total after which the flat path's bytes come to the next choice, or
// to the next rescale test that can find total past the limit, whichever
// comes first.
KELVORO_STEP uint32_t choice_bound(uint32_t total)
{
    const uint32_t next = total + increment * choice_bytes;
    return next < limit ? next : limit;
}

template <range_coder Coder>
void encode_file()
{
    list m;
    Coder coder;
    coder.coder_init_enc();
    ramd_reader src;
    src.attach();
    // The bytes from one rescale to the next in a loop of their own, which
    // holds no call but the cold growth of the output: the coder's state
    // stays in registers across it (in the one loop with the call of
    // rescale() inside, g++ 12 still kept range and low in stack slots). The
    // rescale test stands before every byte, as in one loop.
    // o0c_v1-subbotin, cycles per byte (AMD EPYC, family 25, model 1):
    // text 18.2, random 40.1.
    while (src.more()) {
        if (m.total > limit)
            m.rescale();
        // total in a local (see list::raise_head), but for a coder that
        // declares its step long (cld-a): there the member itself, which
        // measured faster (o0c_v1-cld-a encode: about 1 % slower on text,
        // binary and random with the local; AMD EPYC, family 25, model 1).
        std::conditional_t<long_step_coder<Coder>, uint32_t&, uint32_t> total = m.total;
        if (branch_free_exchange<Coder> && m.flat()) {
            // A flat list (random-like data, where most bytes stand past the
            // head) takes every byte but the head's through the path past
            // the head, the head's 31 others too: the test for the head
            // (j < 32) and the head's exchange by a branch mispredict there,
            // on the eighth of the bytes that fall in the head, and the
            // exchanges that they make follow no pattern either. The list is
            // chosen as the decoder chooses its path (list::flat,
            // choice_bytes). o0c_v1-subbotin encode, random: 33.8 cycles per
            // byte (AMD EPYC, family 25, model 1).
            const uint32_t bound = choice_bound(total);
            do {
                const uint32_t c = src.get_byte_in_bounds();
                const uint32_t j = m.position[c];
                if (j == 0) [[unlikely]] {
                    coder.coder_encode(0, m.count[0], total);
                    m.raise_head<true>();
                } else {
                    // The cum from count_scan::cum_below, whose multipliers
                    // take the place of scan::sum_below's compares, masks and
                    // choice of sign.
                    coder.coder_encode(count_scan::cum_below(m.count, j, 0, total), m.count[j], total);
                    m.raise_branch_free<true>(j);
                }
                total += increment;
            } while (src.more() && total <= bound);
            m.total = total;
            continue;
        }
        do {
            uint32_t c = src.get_byte_in_bounds();
            uint32_t j = m.position[c];
            if (j == 0) {
                coder.coder_encode(0, m.count[0], total);
                m.raise_head<true>();
            } else if (j < 32) [[likely]] {
                // The head's 32 entries, where most bytes of typical data
                // stand, are summed in a quarter of the work of a pass over
                // half the list (count_scan::sum_below_32), and exchange by
                // a branch, which is predicted there: they rarely exchange.
                coder.coder_encode(count_scan::sum_below_32(m.count, j), m.count[j], total);
                m.raise<true>(j);
            } else {
                // Past the head, the exchange without a branch (but see
                // branch_free_exchange): there the random data's bytes
                // stand, and their exchanges follow no pattern. (In the head, the branch-free form's stores of
                // both positions put the next byte's position load behind
                // them: text 28.5 cycles per byte with it there, 19.7
                // without.) Out of line, so that the head's path is the
                // straight one. (count_scan::cum_below, which the flat
                // path takes, measured slower here: o0c_v1-cld-a encode about
                // 1.5 % on skewed data, the others no faster.)
                coder.coder_encode(scan::sum_below(m.count, j, total), m.count[j], total);
                if constexpr (branch_free_exchange<Coder>)
                    m.raise_branch_free<true>(j);
                else
                    m.raise<true>(j);
            }
            total += increment;
        } while (src.more() && total <= limit);
        m.total = total;
    }
    coder.coder_flush();
}

template <range_coder Coder>
void decode_file()
{
    list m;
    Coder coder;
    coder.coder_init_dec();
    ramd_writer dst;
    dst.attach();
    while (!dst.full()) {
        if (m.total > limit)
            m.rescale();
        uint32_t total = m.total;
        if (m.flat()) {
            const uint32_t bound = choice_bound(total);
            // Every byte by the branch-free search, with the previous byte's
            // two counts held (scan::find_pending), so that the search's
            // loads never wait for their stores. o0c_v1-subbotin decode,
            // random: 74 cycles per byte, 107 with the pair stored at once
            // (AMD EPYC, family 25, model 1).
            scan::pending held{1, m.count[0], m.count[1], 0, 0};
            do {
                uint32_t t = coder.coder_target(total);
                if (t >= total)
                    t = total - 1;
                const count_scan::found f = scan::find_pending(m.count, t, held);
                coder.coder_decode(f.cum, f.freq, total);
                dst.put_byte(m.symbol[f.s]);
                held = m.raise_held(f.s);
                total += increment;
            } while (!dst.full() && total <= bound);
            scan::set_pair(m.count, held.j, held.front, held.back);
        } else {
            // The head's walk first, then the search past the head (see
            // list::find_in_head).
            do {
                uint32_t t = coder.coder_target(total);
                uint32_t c;
                if (t < m.count[0]) {
                    coder.coder_decode(0, m.count[0], total);
                    c = m.symbol[0];
                    m.raise_head<false>();
                } else {
                    // Only a damaged stream gives t >= total.
                    if (t >= total) [[unlikely]]
                        t = total - 1;
                    uint32_t j;
                    uint32_t cum;
                    if (m.find_in_head(t, j, cum)) [[likely]] {
                        coder.coder_decode(cum, m.count[j], total);
                        c = m.symbol[j];
                        m.raise<false>(j);
                    } else {
                        j = scan::find(m.count, t, cum);
                        assert(j >= 32);
                        coder.coder_decode(cum, m.count[j], total);
                        c = m.symbol[j];
                        m.raise_branch_free<true>(j);
                    }
                }
                total += increment;
                dst.put_byte(c);
            } while (!dst.full() && total <= limit);
        }
        m.total = total;
    }
}

}  // namespace o0c_v1
