#pragma once
// What the worker's source files share among themselves.

#include "core/log.h"
#include "pcload/emulation.h"

// A line for the emulation's log, printf-style.
void emuLog(EmuState& s, const char* format, ...) LORIKEET_PRINTF(2, 3);
// A line of the worker's own trace: what it does, for whoever follows it
// closely; neither front-end shows it.
void emuTrace(EmuState& s, const std::string& text);
