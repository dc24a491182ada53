#pragma once
// The emulation state, shared by the worker's source files only.

#include <cstdint>
#include <string>

#include "app/log.h"
#include "disk/side.h"
#include "pcload/emulation.h"

// What the worker knows of the image it serves (emuStatus copies it) and
// the page's view it writes to.
extern EmuStatus emu;
extern EmuView emuView;
extern TrackSlot emuBuffer;
extern uint8_t emuFileBuffer[kTrackSlotSize];
extern uint8_t flashBackup[kFlashBackupSize];

// A line for the log box, printf-style.
void emuLog(const char* format, ...) LORIKEET_PRINTF(1, 2);
