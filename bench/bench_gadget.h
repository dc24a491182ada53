#pragma once
// The benchmarks' virtual gadget: on its simulated clock, with the request
// log off, opened as the tool opens the hardware.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "device/connection.h"
#include "gadget/gadget.h"

// A fresh gadget of this configuration (the default one unless given),
// opened on a connection of the benchmark's own; aborts when it cannot be.
ConnectionRef openVirtualGadget(const gadget::Config& config);
ConnectionRef openVirtualGadget();

// The time the hardware would take per iteration since startMicros, as the
// hw_ms counter.
void reportHardwareTime(benchmark::State& state, uint64_t startMicros);
