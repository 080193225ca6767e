// What the fuzz targets share: a check that stays live in every build, and
// in-process coding of whole compressed files. The coding reads the fuzzer's
// bytes where they are and writes into an output buffer allocated at exactly
// its capacity, so AddressSanitizer sees any access outside either.
//
// The build compiles each target once per program of its table, with that
// program's KELVORO_MODEL and KELVORO_CODER.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include KELVORO_CODER_HEADER
#include KELVORO_MODEL_HEADER
#include "driver/compressed_file.h"
#include "fuzz/check.h"

namespace fuzz {

using bytes = std::vector<uint8_t>;

// The whole compressed file of `source`, as the program writes it.
inline bytes compress(std::span<const uint8_t> source)
{
    return compressed_file::compress<&KELVORO_MODEL::encode_file<KELVORO_CODER>>(source);
}

// Decodes a whole compressed file, whose header is taken as the length to
// produce; `consumed` is how far the decoder read.
inline bytes decompress(std::span<const uint8_t> file, uint64_t& consumed)
{
    return compressed_file::decompress<&KELVORO_MODEL::decode_file<KELVORO_CODER>>(file,
                                                                                   &consumed);
}

}  // namespace fuzz
