#include "driver/timing.h"

#include <cstdio>

#include "driver/target_file.h"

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
    // Replaced whole or not at all, so an interrupted run never leaves a
    // count of another length; a stale file from an earlier run must not
    // pass for this run's count, hence the message.
    target_file tim;
    if (!tim.open("rkgraph.tim") || !tim.write(bytes) || !tim.commit())
        std::printf("The cycle count was not saved to rkgraph.tim\n");
}
