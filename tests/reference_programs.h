// The reference programs of the build (coders of the htscodecs library with
// the suite's driver), coded in-process; an empty list when the build has
// none.
#pragma once

#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/compressed_file.h"
#include "support.h"
#ifdef KELVORO_HAVE_HTSCODECS
#include "driver/htscodecs_coding.h"
#endif

struct reference_program {
    const char* name;
    const char* coder_component;
    const char* model_component;
    bytes (*compress)(std::span<const uint8_t>);
    // The restored file, or nothing when the program refuses the file.
    std::optional<bytes> (*decompress)(std::span<const uint8_t>);
};

#ifdef KELVORO_HAVE_HTSCODECS
namespace reference_coding {

// The whole compressed file, as the program writes it.
template <class Coder, int Order>
bytes compress(std::span<const uint8_t> source)
{
    compressed_file::pass p;
    if (!p.start_encoding(source))
        throw std::bad_alloc();
    coding_failed = false;
    htscodecs_coding::encode_file<Coder, Order>();
    if (!p.complete() || coding_failed)
        throw std::runtime_error("the library did not compress the source");
    return {p.result().begin(), p.result().end()};
}

template <class Coder>
std::optional<bytes> decompress(std::span<const uint8_t> file)
{
    compressed_file::pass p;
    if (!p.start_decoding(file))
        throw std::bad_alloc();
    coding_failed = false;
    htscodecs_coding::decode_file<Coder>();
    if (coding_failed)
        return std::nullopt;
    return bytes(p.result().begin(), p.result().end());
}

}  // namespace reference_coding

#define KELVORO_REFERENCE_CODING(name, coder, order)                                   \
    reference_program{name, htscodecs_coding::coder::component,                        \
                      htscodecs_coding::order_component<order>,                        \
                      &reference_coding::compress<htscodecs_coding::coder, order>,     \
                      &reference_coding::decompress<htscodecs_coding::coder>},
inline const std::vector<reference_program> reference_programs = {
#include "kelvoro_reference_codings.inc"
};
#undef KELVORO_REFERENCE_CODING
#else
inline const std::vector<reference_program> reference_programs;
#endif

inline std::string reference_banner(const reference_program& p)
{
    return std::string("KELVORO v1.03\nIncludes: IOLIB/io_ramd, ") + p.coder_component + ", " +
           p.model_component + "\n";
}

inline void PrintTo(const reference_program& p, std::ostream* os) { *os << p.name; }
