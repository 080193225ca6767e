// The reference programs of the build (coders of the htscodecs library with
// the suite's driver), coded in-process; an empty list when the build has
// none.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support.h"
#ifdef KELVORO_HAVE_HTSCODECS
#include "driver/htscodecs_coding.h"
#endif

struct reference_program {
    const char* name;
    const char* coder_component;
    const char* model_component;
    bytes (*compress)(const bytes&);
    // The restored file, or nothing when the program refuses the file.
    std::optional<bytes> (*decompress)(const bytes&);
};

#ifdef KELVORO_HAVE_HTSCODECS
namespace reference_coding {

// The whole compressed file, as the driver writes it.
template <class Coder, int Order>
bytes compress(const bytes& source)
{
    streams s(source, 2 * source.size() + 64);
    put_dword(static_cast<uint32_t>(source.size()));
    coding_failed = false;
    htscodecs_coding::encode_file<Coder, Order>();
    if (coding_failed || out_overflow)
        throw std::runtime_error("the library did not compress the source");
    return s.output();
}

template <class Coder>
std::optional<bytes> decompress(const bytes& file)
{
    streams s(file, 0);
    uint32_t length = get_dword();
    std::free(out_buf);
    out_buf = static_cast<uint8_t*>(std::malloc(length + 1u));
    out_size = length;
    coding_failed = false;
    htscodecs_coding::decode_file<Coder>();
    if (coding_failed)
        return std::nullopt;
    return s.output();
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
