#pragma once
// The benchmarks' virtual gadget: on its simulated clock, with the request
// log off, opened as the tool opens the hardware.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "gadget/gadget.h"

// A fresh gadget of this configuration (the default one unless given),
// opened; aborts when it cannot be.
void openVirtualGadget(const gadget::Config& config);
void openVirtualGadget();

// The time the hardware would take per iteration since startMicros, as the
// hw_ms counter.
void reportHardwareTime(benchmark::State& state, uint64_t startMicros);
