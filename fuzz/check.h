// The check of the fuzz targets, live in every build.
#pragma once

#include <cstdio>
#include <cstdlib>

// A failed check aborts, and the fuzzer keeps the input that made it fail.
#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)
