// What every program of the build's table prints around its own messages.
#pragma once

#include <string>
#include <vector>

#include "programs.h"

// The banner of every program, in table order (as all_programs).
#define KELVORO_PROGRAM(name, coder, model)                                         \
    std::string("KELVORO v1.03\nIncludes: IOLIB/io_ramd, ") + coder::component + ", " + \
        model::component + "\n",
inline const std::vector<std::string> banners = {
#include "kelvoro_programs.inc"
};
#undef KELVORO_PROGRAM

inline std::string usage(const std::string& name)
{
    return "Usage:\n  " + name +
           " [e|d] [/t|/r] SourceFile [TargetFile]\n"
           "  /t - Show the number of CPU clocks spent by coding\n"
           "  /r - As previous, but yet more save it into file\n";
}
