#include "bench/coder_kernels.h"

#include "CODER/cld-a.h"
#include "CODER/shindler.h"
#include "CODER/subbotin.h"
#include "IOLIB/io_ramd.h"
#include "MODEL/o0c_vs4.h"

namespace coder_kernels {
namespace {

struct step {
    uint32_t cum, freq, total;
};

std::vector<step> recorded;

// A coder that records the steps a model passes instead of coding them.
struct step_recorder {
    static constexpr const char* component = "step_recorder";
    void coder_init_enc() {}
    void coder_encode(uint32_t cum, uint32_t freq, uint32_t total) { recorded.push_back({cum, freq, total}); }
    void coder_flush() {}
    void coder_init_dec() {}
    uint32_t coder_target(uint32_t) { return 0; }
    void coder_decode(uint32_t, uint32_t, uint32_t) {}
};
static_assert(range_coder<step_recorder>);

// Output room for any coder's stream of the steps, and each coder's stream.
std::vector<uint8_t> scratch;
template <class Coder>
std::vector<uint8_t> stream;

template <class Coder>
__attribute__((noinline)) bool encode()
{
    ramd_point(nullptr, 0, scratch.data(), scratch.size());
    Coder c;
    c.coder_init_enc();
    for (const step& s : recorded)
        c.coder_encode(s.cum, s.freq, s.total);
    c.coder_flush();
    return true;
}

// A valid stream gives every target at least its step's cum, so adding the
// test to cum changes nothing but puts the target on the chain.
template <class Coder>
__attribute__((noinline)) bool decode()
{
    const std::vector<uint8_t>& in = stream<Coder>;
    ramd_point(in.data(), in.size(), nullptr, 0);
    uint32_t missed = 0;
    Coder c;
    c.coder_init_dec();
    for (const step& s : recorded) {
        uint32_t v = c.coder_target(s.total);
        uint32_t low = v < s.cum;
        missed += low;
        c.coder_decode(s.cum + low, s.freq, s.total);
    }
    return missed == 0;
}

template <class Coder>
void prepare_stream()
{
    encode<Coder>();
    stream<Coder>.assign(out_buf, out_buf + out_pos);
}

}  // namespace

const kernel kernels[3] = {
    {"subbotin", encode<subbotin>, decode<subbotin>},
    {"shindler", encode<shindler>, decode<shindler>},
    {"cld-a", encode<cld_a>, decode<cld_a>},
};

void prepare(const std::vector<uint8_t>& source)
{
    recorded.clear();
    ramd_point(source.data(), source.size(), nullptr, 0);
    o0c_vs4::encode_file<step_recorder>();
    scratch.assign(4 * recorded.size() + 64, 0);
    prepare_stream<subbotin>();
    prepare_stream<shindler>();
    prepare_stream<cld_a>();
}

size_t steps() { return recorded.size(); }

}  // namespace coder_kernels
