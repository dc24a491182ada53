// What the front-end shows of the disk and of the adapter, read from the
// worker's emulation.

#include "pcload/emulation.h"

EmuDisplay emuDisplay(const EmuState& s) {
  std::lock_guard<std::mutex> guard(s.shown.lock);
  return s.shown.display;
}

std::string emuStatusText(const EmuDisplay& display) {
  if (display.path.empty()) return kEmuGreeting;
  if (!display.inserted) return display.sideText + " ejected.";
  if (!display.adapterReads) return display.sideText + " inserted; waiting for the RAM adapter.";
  return "Serving " + display.sideText + " to the RAM adapter.";
}
