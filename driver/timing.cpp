#include "driver/timing.h"

#include <cstdio>

int timing_mode = 0;
uint64_t tsc_delta = 0;

void timing_report()
{
    if (timing_mode == 0)
        return;
    std::printf("dTSC=%08X%08X\n", static_cast<unsigned>(tsc_delta >> 32),
                static_cast<unsigned>(tsc_delta & 0xFFFFFFFF));
    if (timing_mode != 2)
        return;
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(tsc_delta >> (8 * i));
    bool saved = false;
    if (std::FILE* f = std::fopen("rkgraph.tim", "wb")) {
        saved = std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
        saved = (std::fclose(f) == 0) && saved;
    }
    // A stale file from an earlier run must not pass for this run's count.
    if (!saved)
        std::printf("The cycle count was not saved to rkgraph.tim\n");
}
