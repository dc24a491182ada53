#pragma once
// What the worker's source files share among themselves.

#include "core/log.h"
#include "pcload/emulation.h"

// A line for the emulation's log box, printf-style.
void emuLog(EmuState& s, const char* format, ...) LORIKEET_PRINTF(2, 3);
