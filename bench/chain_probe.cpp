// One program of the table's chain probes (chain_probe.h): compiled once per
// program with the definitions and options of its executable, and
// KELVORO_PROBE_ENTRY naming the object that the benchmark's list names.
#include KELVORO_CODER_HEADER
#include KELVORO_MODEL_HEADER

#include "bench/chain_probe.h"

static_assert(range_coder<chain_probe::delayed<KELVORO_CODER, 0>>);

extern const chain_probe::probe KELVORO_PROBE_ENTRY;
const chain_probe::probe KELVORO_PROBE_ENTRY = {
    KELVORO_BENCH_NAME, &KELVORO_MODEL::decode_file<chain_probe::delayed<KELVORO_CODER, 0>>,
#ifdef KELVORO_HAVE_DELAY
    &KELVORO_MODEL::decode_file<chain_probe::delayed<KELVORO_CODER, chain_probe::delay>>,
#else
    nullptr,
#endif
};
