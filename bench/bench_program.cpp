// One program of the table for the benchmark (bench_program.h): compiled once
// per program with the definitions and options of its executable, and
// KELVORO_BENCH_ENTRY naming the object that the benchmark's table lists.
#include KELVORO_CODER_HEADER
#include KELVORO_MODEL_HEADER

#include "bench/bench_program.h"
#include "driver/compressed_file.h"

extern const bench_program KELVORO_BENCH_ENTRY;
const bench_program KELVORO_BENCH_ENTRY = {
    KELVORO_BENCH_NAME, &KELVORO_MODEL::encode_file<KELVORO_CODER>,
    &KELVORO_MODEL::decode_file<KELVORO_CODER>,
    &compressed_file::compress<&KELVORO_MODEL::encode_file<KELVORO_CODER>>};
