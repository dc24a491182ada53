#pragma once
// The benchmarks' virtual gadget: on its simulated clock, with the request
// log off, opened as the tool opens the hardware.

#include <benchmark/benchmark.h>

#include <cstdint>

// A fresh gadget of the default configuration, opened; aborts when it cannot be.
void openVirtualGadget();

// The time the hardware would take per iteration since startMicros, as the
// hw_ms counter.
void reportHardwareTime(benchmark::State& state, uint64_t startMicros);
