#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "CODER/subbotin.h"
#include "MODEL/o0c_v1.h"
#include "model_calls.h"
#include "reference_models.h"
#include "support.h"

namespace {

constexpr auto steps_of = recorded_steps<o0c_v1::encode_file<recording_coder>>;
constexpr auto expect_decoder_mirrors =
    expect_mirrored_decoding<o0c_v1::encode_file<recording_coder>, o0c_v1::decode_file<recording_coder>>;

TEST(O0cV1, BytesClimbTheListOneExchangeAtATime)
{
    struct {
        bytes source;
        std::vector<step> steps;
    } cases[] = {
        // 97 passes 96 on its first occurrence, so 98 walks past 97 and 96.
        {from_text("abc"), {{97, 1, 256}, {106, 1, 264}, {115, 1, 272}}},
        // One place per occurrence up to the head, then coded at the head.
        {bytes(7, 5),
         {{5, 1, 256}, {4, 9, 264}, {3, 17, 272}, {2, 25, 280}, {1, 33, 288}, {0, 41, 296},
          {0, 49, 304}}},
        // Byte 0 starts at the head.
        {from_hex("00 00 01"), {{0, 1, 256}, {0, 9, 264}, {17, 1, 272}}},
        // Equal counts do not exchange; a greater one does.
        {from_hex("61 60 60"), {{97, 1, 256}, {105, 1, 264}, {105, 9, 272}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_hex(c.source));
        EXPECT_EQ(steps_of(c.source), c.steps);
        expect_decoder_mirrors(c.source);
    }
}

TEST(O0cV1, AbcStreamIsExact)
{
    using namespace o0c_v1;
    EXPECT_EQ(to_hex(compress<encode_file<subbotin>>(from_text("abc"))),
              "03 00 00 00 61 67 32 3F 39 00");
}

TEST(O0cV1, RescalesBeforeTheByteThatFindsTotalPast65536)
{
    std::vector<step> steps = steps_of(bytes(8161 + 4081, 0x41));
    // The 8161st byte is coded with total 65536 and takes it to 65544.
    EXPECT_EQ(steps[8160], (step{0, 65281, 65536}));
    // Halved before the 8162nd: 65289 rounds up to 32645, the others stay 1.
    EXPECT_EQ(steps[8161], (step{0, 32645, 32900}));
    // 4079 bytes later the total is 65532; the next byte finds 65540.
    EXPECT_EQ(steps[8161 + 4079], (step{0, 65277, 65532}));
    EXPECT_EQ(steps[8161 + 4080], (step{0, 32643, 32898}));
    // The update after the last byte may leave the total above 65536.
    EXPECT_EQ(steps_of(bytes(8161, 0x41)).size(), 8161u);
}

// One byte's update of the list as the coding loops make it: the raise at
// position j, in the encoder's store form (vector) or the decoder's, and
// the increment added to total, which the loops keep apart from the list's
// raises.
void raise_at(o0c_v1::list& m, uint32_t j, bool vector = false)
{
    if (j == 0)
        vector ? m.raise_head<true>() : m.raise_head<false>();
    else
        vector ? m.raise<true>(j) : m.raise<false>(j);
    m.total += o0c_v1::increment;
}

// The list after a rescale, as (symbol, count) by position.
std::vector<std::pair<uint32_t, uint32_t>> entries(const o0c_v1::list& m)
{
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (uint32_t k = 0; k < 256; ++k)
        v.push_back({m.symbol[k], m.count[k]});
    return v;
}

TEST(O0cV1, RescaleHalvesUpAndSortsStably)
{
    // A small fixture: counts at the first positions, all others 1.
    o0c_v1::list m;
    const uint32_t counts[] = {3, 1, 6, 5, 2, 4, 12, 11};
    m.total = 0;
    for (uint32_t k = 0; k < 256; ++k) {
        m.count[k] = k < 8 ? counts[k] : 1;
        m.total += m.count[k];
    }
    m.rescale();
    // Halved: 2 1 3 3 1 2 6 6; 6 and 3 keep their order, so do the 2s and 1s.
    auto e = entries(m);
    std::vector<std::pair<uint32_t, uint32_t>> head(e.begin(), e.begin() + 8);
    EXPECT_EQ(head, (std::vector<std::pair<uint32_t, uint32_t>>{
                        {6, 6}, {7, 6}, {2, 3}, {3, 3}, {0, 2}, {5, 2}, {1, 1}, {4, 1}}));
    EXPECT_EQ(e[8], (std::pair<uint32_t, uint32_t>{8, 1}));
    EXPECT_EQ(e[255], (std::pair<uint32_t, uint32_t>{255, 1}));
    EXPECT_EQ(m.total, 6 + 6 + 3 + 3 + 2 + 2 + 1 + 1 + 248u);
}

TEST(O0cV1, RescaleMatchesAStableSortOfTheHalvedList)
{
    // Drive the list through many bytes of uneven frequencies, then compare
    // each rescale with a stable sort of the halved entries.
    o0c_v1::list m;
    bytes source = skewed_bytes(30000, 4);
    bytes more = random_bytes(30000, 5);
    source.insert(source.end(), more.begin(), more.end());
    int rescales = 0;
    for (uint8_t c : source) {
        if (m.total > o0c_v1::limit) {
            auto expected = entries(m);
            for (auto& [s, f] : expected)
                f -= f >> 1;
            std::stable_sort(expected.begin(), expected.end(),
                             [](const auto& a, const auto& b) { return a.second > b.second; });
            m.rescale();
            ASSERT_EQ(entries(m), expected) << "rescale " << rescales;
            ++rescales;
        }
        uint32_t total = 0;
        for (uint32_t k = 0; k < 256; ++k) {
            ASSERT_EQ(m.position[m.symbol[k]], k);
            total += m.count[k];
        }
        ASSERT_EQ(m.total, total);
        // Both store forms of the update, the encoder's and the decoder's.
        raise_at(m, m.position[c], (c ^ rescales) & 1);
    }
    EXPECT_GE(rescales, 10);
}

TEST(O0cV1, DecoderMakesTheEncodersCalls)
{
    bytes all(256 * 2);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint8_t>(255 - i % 256);
    expect_decoder_mirrors(all);
    // Around the rescale points, with the list reordered in between.
    bytes mixed(8161, 0x41);
    bytes tail = skewed_bytes(9000, 6);
    mixed.insert(mixed.end(), tail.begin(), tail.end());
    expect_decoder_mirrors(mixed);
    expect_decoder_mirrors(random_bytes(20000, 7));
}

// The decoder's search against a walk from the head, for every target below
// total: on lists driven by skewed and by random bytes (where the entries
// found lie far down the list), before and after rescales.
TEST(O0cV1, SearchFindsTheEntryOfEveryTarget)
{
    for (const bytes& source : {skewed_bytes(20000, 8), random_bytes(20000, 9)}) {
        o0c_v1::list m;
        for (size_t n = 0; n < source.size(); ++n) {
            if (m.total > o0c_v1::limit)
                m.rescale();
            if (n % 4999 == 0 || n == 8161 || n == 8162) {
                SCOPED_TRACE(n);
                uint32_t j = 0;
                uint32_t cum = 0;
                for (uint32_t t = 0; t < m.total; ++t) {
                    while (t >= cum + m.count[j])
                        cum += m.count[j++];
                    uint32_t found_cum = ~0u;
                    const uint32_t found = m.find(t, found_cum);
                    if (found != j || found_cum != cum) {
                        ADD_FAILURE() << "t " << t << ": position " << found << " cum " << found_cum
                                      << ", expected " << j << " cum " << cum;
                        break;
                    }
                }
            }
            raise_at(m, m.position[source[n]]);
        }
    }
}

// The lists that the tests of the list's sums and stores work on: driven by
// skewed bytes, by random bytes and by a run of one byte value (whose count
// takes most of the total), each taken at several points, before and after
// rescales.
std::vector<o0c_v1::list> driven_lists()
{
    std::vector<o0c_v1::list> lists;
    for (const bytes& source : {skewed_bytes(20000, 11), random_bytes(20000, 12), bytes(8300, 0x7F)}) {
        o0c_v1::list m;
        for (size_t n = 0; n < source.size(); ++n) {
            if (m.total > o0c_v1::limit)
                m.rescale();
            if (n % 2999 == 0 || n == 8161 || n == 8162)
                lists.push_back(m);
            raise_at(m, m.position[source[n]]);
        }
        lists.push_back(m);
    }
    return lists;
}

TEST(O0cV1, SumsBelowEveryPositionMatchTheWalk)
{
    for (const o0c_v1::list& m : driven_lists()) {
        uint32_t cum = 0;
        for (uint32_t j = 0; j < 256; ++j) {
            ASSERT_EQ(count_scan::plain::sum_below(m.count, j), cum) << "j " << j;
#if defined(__AVX2__)
            ASSERT_EQ(o0c_v1::scan::avx2::sum_below(m.count, j, m.total), cum) << "j " << j;
#endif
            cum += m.count[j];
        }
        ASSERT_EQ(cum, m.total);
    }
}

TEST(O0cV1, SearchesOfTheWholeListMatchTheWalk)
{
    // Every target below total, on every list: each form against a walk.
    for (o0c_v1::list m : driven_lists()) {
        uint32_t j = 0;
        uint32_t cum = 0;
        for (uint32_t t = 0; t < m.total; ++t) {
            while (t >= cum + m.count[j])
                cum += m.count[j++];
            uint32_t plain_cum = ~0u;
            ASSERT_EQ(o0c_v1::scan::plain::find(m.count, t, plain_cum), j) << "t " << t;
            ASSERT_EQ(plain_cum, cum) << "t " << t;
#if defined(__AVX2__)
            uint32_t vector_cum = ~0u;
            ASSERT_EQ(o0c_v1::scan::avx2::find(m.count, t, vector_cum), j) << "t " << t;
            ASSERT_EQ(vector_cum, cum) << "t " << t;
#endif
        }
    }
}

TEST(O0cV1, SetPairWritesTheTwoCountsAndNoOther)
{
    // Every position, so that the pair lies inside one aligned eight and
    // across two (j a multiple of 8), at both ends of the list.
    o0c_v1::list base;
    for (uint32_t k = 0; k < 256; ++k)
        base.count[k] = 1000 + k;
    for (uint32_t j = 1; j < 256; ++j) {
        o0c_v1::list expected = base;
        expected.count[j - 1] = 77;
        expected.count[j] = 5;
        o0c_v1::list plain = base;
        o0c_v1::scan::plain::set_pair(plain.count, j, 77, 5);
        ASSERT_TRUE(std::equal(plain.count, plain.count + 256, expected.count)) << "j " << j;
#if defined(__AVX2__)
        o0c_v1::list vector = base;
        o0c_v1::scan::avx2::set_pair(vector.count, j, 77, 5);
        ASSERT_TRUE(std::equal(vector.count, vector.count + 256, expected.count)) << "j " << j;
#endif
    }
}

// The whole list: counts, symbols, positions and total.
bool same_list(const o0c_v1::list& a, const o0c_v1::list& b)
{
    return std::equal(a.count, a.count + 256, b.count) && std::equal(a.symbol, a.symbol + 256, b.symbol) &&
           std::equal(a.position, a.position + 256, b.position) && a.total == b.total;
}

TEST(O0cV1, BranchFreeRaiseMatchesTheExchange)
{
    // At every position of every list, with both store forms: the entry
    // passes the one in front, ties it, or stays behind.
    for (const o0c_v1::list& m : driven_lists()) {
        for (uint32_t j = 1; j < 256; ++j) {
            o0c_v1::list expected = m;
            expected.raise<false>(j);
            o0c_v1::list scalar = m;
            scalar.raise_branch_free<false>(j);
            ASSERT_TRUE(same_list(scalar, expected)) << "j " << j;
            o0c_v1::list vector = m;
            vector.raise_branch_free<true>(j);
            ASSERT_TRUE(same_list(vector, expected)) << "j " << j;
        }
    }
    // The entry at 41 reaches 9: it passes a count of 8 in front, not a
    // count of 9.
    for (uint32_t front : {8u, 9u}) {
        o0c_v1::list m;
        m.count[40] = front;
        m.total += front - 1;
        m.raise_branch_free<true>(41);
        EXPECT_EQ(m.symbol[40], front == 8 ? 41 : 40) << "front " << front;
        EXPECT_EQ(m.position[41], front == 8 ? 40 : 41) << "front " << front;
        EXPECT_EQ(m.count[40], front == 8 ? 9 : front) << "front " << front;
    }
}

// The list with the pair that raise_held returned written to it.
o0c_v1::list settled(o0c_v1::list m, const o0c_v1::scan::pending& p)
{
    o0c_v1::scan::plain::set_pair(m.count, p.j, p.front, p.back);
    return m;
}

TEST(O0cV1, HeldRaiseMatchesTheExchange)
{
    // At every position of every list, the head included: the pair held,
    // once written, gives the list of raise() (but for position[], which the
    // decoder does not keep), and its deltas are those against memory.
    for (const o0c_v1::list& m : driven_lists()) {
        for (uint32_t j = 0; j < 256; ++j) {
            o0c_v1::list expected = m;
            j == 0 ? expected.raise_head<false>() : expected.raise<false>(j);
            o0c_v1::list held = m;
            const o0c_v1::scan::pending p = held.raise_held(j);
            ASSERT_EQ(p.j, j == 0 ? 1 : j) << "j " << j;
            EXPECT_EQ(p.front - held.count[p.j - 1], p.front_delta) << "j " << j;
            EXPECT_EQ(p.back - held.count[p.j], p.back_delta) << "j " << j;
            const o0c_v1::list after = settled(held, p);
            ASSERT_TRUE(std::equal(after.count, after.count + 256, expected.count)) << "j " << j;
            ASSERT_TRUE(std::equal(after.symbol, after.symbol + 256, expected.symbol)) << "j " << j;
            ASSERT_EQ(after.total, expected.total) << "j " << j;
        }
    }
}

// The decoder's flat search with a pair held against a walk over the list
// with the pair written: for the pair of every position (so that it lies
// inside one row of sixteen and across two), at the targets around the
// intervals it changes, at both ends and at a spread of others.
TEST(O0cV1, SearchWithAHeldPairMatchesTheWalk)
{
    for (const o0c_v1::list& m : driven_lists()) {
        for (uint32_t j = 0; j < 256; ++j) {
            o0c_v1::list held = m;
            const o0c_v1::scan::pending p = held.raise_held(j);
            const o0c_v1::list expected = settled(held, p);
            std::vector<uint32_t> targets{0, expected.total - 1};
            const uint32_t around = count_scan::plain::sum_below(expected.count, p.j - 1);
            for (uint32_t d = 0; d < 24; ++d)
                targets.push_back(std::min(around + d, expected.total - 1));
            for (uint32_t t = 0; t < expected.total; t += 997)
                targets.push_back(t);
            for (uint32_t t : targets) {
                const count_scan::found want = count_scan::plain::find(expected.count, t, 0);
                // One form of the search on a copy of the held list: the
                // byte, its interval, and the pair settled into the counts.
                auto check = [&](const char* form, auto find_pending) {
                    o0c_v1::list copy = held;
                    const count_scan::found got = find_pending(copy.count, t, p);
                    ASSERT_EQ(got.s, want.s) << form << " j " << j << " t " << t;
                    ASSERT_EQ(got.cum, want.cum) << form << " j " << j << " t " << t;
                    ASSERT_EQ(got.freq, want.freq) << form << " j " << j << " t " << t;
                    ASSERT_TRUE(std::equal(copy.count, copy.count + 256, expected.count)) << form << " j " << j;
                };
                check("plain", [](uint32_t* c, uint32_t v, const o0c_v1::scan::pending& q) {
                    return o0c_v1::scan::plain::find_pending(c, v, q);
                });
                if (HasFatalFailure())
                    return;
#if defined(__AVX2__)
                check("avx2", [](uint32_t* c, uint32_t v, const o0c_v1::scan::pending& q) {
                    return o0c_v1::scan::avx2::find_pending(c, v, q);
                });
                if (HasFatalFailure())
                    return;
#endif
            }
        }
    }
}

// Data that turns from random to skewed and back, with a run in between:
// the loops change between the flat path and the head's walk inside a
// stretch between rescales and at rescales, and make the steps of the plain
// form all the way, in both directions.
TEST(O0cV1, StepsHoldAcrossChangesOfPath)
{
    bytes source;
    for (const bytes& part : {random_bytes(12000, 21), skewed_bytes(12000, 22), random_bytes(12000, 23),
                              bytes(9000, 0x33), random_bytes(6000, 24)})
        source.insert(source.end(), part.begin(), part.end());
    // The fixture meets both paths: the list is flat after the random
    // parts and not after the skewed one and the run.
    o0c_v1::list m;
    std::vector<bool> flat;
    for (size_t n = 0; n < source.size(); ++n) {
        if (m.total > o0c_v1::limit)
            m.rescale();
        if (n == 11000 || n == 23000 || n == 35000 || n == 44000)
            flat.push_back(m.flat());
        raise_at(m, m.position[source[n]]);
    }
    EXPECT_EQ(flat, (std::vector<bool>{true, false, true, false}));

    EXPECT_EQ(steps_of(source), reference_steps<reference::o0c_v1>(source));
    expect_decoder_mirrors(source);
}

// A target at or above total (only a damaged stream gives one) decodes as
// the entry at position 255, with that entry's interval.
struct out_of_range_coder : recording_coder {
    uint32_t coder_target(uint32_t total) { return total + 1000; }
};
struct top_coder : recording_coder {
    uint32_t coder_target(uint32_t) { return 0xFFFFFFFF; }
};

TEST(O0cV1, TargetPastTotalDecodesAsTheLastEntry)
{
    // 255 climbs in front of 254 and then 254 is the last entry.
    const std::vector<step> steps{{255, 1, 256}, {263, 1, 264}, {263, 9, 272}};
    {
        streams s({}, 3);
        o0c_v1::decode_file<out_of_range_coder>();
        EXPECT_EQ(to_hex(s.output()), "FF FE FE");
        EXPECT_EQ(recording_coder::decoded, steps);
    }
    {
        streams s({}, 3);
        o0c_v1::decode_file<top_coder>();
        EXPECT_EQ(to_hex(s.output()), "FF FE FE");
        EXPECT_EQ(recording_coder::decoded, steps);
    }
}

}  // namespace
