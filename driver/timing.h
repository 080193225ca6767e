// Cycle measurement of the one coding call, and its report.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

// 0: no timing, 1: "/t" (print the count), 2: "/r" (print and save it).
extern int timing_mode;
// Before the call: the counter reading; after it: the cycles the call took.
extern uint64_t tsc_delta;

// The processor's cycle counter, read plainly (no serialising instruction).
// x86: the time-stamp counter. AArch64: the virtual counter register, the
// only cycle-like counter that user code can always read; it ticks at the
// system counter's fixed frequency, not the core clock.
inline uint64_t read_cycle_counter()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#elif defined(__aarch64__)
    uint64_t v;
    asm volatile("mrs %0, cntvct_el0" : "=r"(v));
    return v;
#else
#error "no cycle counter for this processor"
#endif
}

// Prints "dTSC=" and the count when timing was asked for, and with "/r" saves
// the 8 bytes of the count, least significant first, to "rkgraph.tim".
void timing_report();
