#pragma once
// The emulation state, shared by the worker's source files only.

#include <cstdint>
#include <string>

#include "app/log.h"
#include "disk/side.h"
#include "pcload/emulation.h"

struct EmuState {
  std::string imagePath;  // for Game Doctor sets ends in the current side's letter
  ImageKind kind = kKindFds;
  int sideCount = 0;
  int currentSide = 0;
  bool inserted = false;
  bool streaming = false;
  int streamPosition = 0;
  bool firstLoadPending = false;
  int fdsHeaderSize = 0;
  EmuView view;
};

extern EmuState emu;
extern TrackSlot emuBuffer;
extern uint8_t emuFileBuffer[kTrackSlotSize];
extern uint8_t flashBackup[kFlashBackupSize];

// A line for the log box, printf-style.
void emuLog(const char* format, ...) LORIKEET_PRINTF(1, 2);
