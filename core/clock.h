#pragma once
// The millisecond tick counter and sleeping, as one replaceable pair so that
// tests can run time limits on a simulated clock without real waiting.

#include <cstdint>

using TickFunction = uint32_t (*)();
using SleepFunction = void (*)(uint32_t milliseconds);

uint32_t tickCount();
void sleepMs(uint32_t milliseconds);

// Both null restores the system clock.
void setClock(TickFunction tick, SleepFunction sleep);
void resetClock();
