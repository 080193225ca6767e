// Every program of the build's table, coded in-process.
#pragma once

#include <cctype>
#include <span>
#include <string>
#include <vector>

#include "kelvoro_program_headers.inc"
#include "support.h"

// Plain function pointers give programs with different model and coder types one common type, so a
// loop can run them all.
struct program {
    const char* name;
    bytes (*compress)(std::span<const uint8_t>);
    bytes (*decompress)(std::span<const uint8_t>, uint64_t*);
};

// Each table entry instantiates its own coding pair; the trailing comma separates the list's
// elements.
#define KELVORO_PROGRAM(name, coder, model) \
    program{name, &compress<model::encode_file<coder>>, &decompress<model::decode_file<coder>>},
inline const std::vector<program> all_programs = {
#include "kelvoro_programs.inc"
};
#undef KELVORO_PROGRAM

// GoogleTest parameter names allow only letters, digits and underscores, so "a-b" becomes "a_b";
// "a.b" would collide with it.
inline std::string test_name(const char* program_name)
{
    std::string s;
    for (const char* p = program_name; *p; ++p)
        s += (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    return s;
}

// GoogleTest finds this by argument-dependent lookup and shows the name instead of the struct's
// raw bytes.
inline void PrintTo(const program& p, std::ostream* os) { *os << p.name; }
