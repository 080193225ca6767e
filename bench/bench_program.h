// One program of the build's table as the benchmark times it: its model's
// coding routines composed with its coder, and the whole compression for the
// decoder's input.
//
// Each program is compiled in a translation unit of its own
// (bench_program.cpp, once per row of the table, with the program's
// definitions and options), as its executable's driver/program.cpp is, so
// that the benchmark times the same code. In one unit with all the others
// its loops came out differently: the compiler weighs what to expand inline
// against the size of the whole unit, and there it called helpers out of
// line that the program expands (IOLIB's word reader and stream lease). A
// call that is passed the coder's address keeps the coder's state in memory
// for the whole loop: for cld-a, 80-bit stores and loads of range and
// code_offset on the chain of every step.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct bench_program {
    const char* name;
    void (*encode)();
    void (*decode)();
    std::vector<uint8_t> (*compress)(std::span<const uint8_t>);
};
