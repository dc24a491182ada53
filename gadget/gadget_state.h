#pragma once
// The virtual gadget's one state, shared by its source files only.

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gadget/gadget.h"

namespace gadget {

struct Failure {
  RequestKind kind;
  int reportId;
  int remaining;  // this many more matching requests pass before one fails
};

struct State {
  Config config;
  bool plugged = true;
  uint32_t generation = 1;  // grows with every plug-in; older handles are dead
  std::vector<Identity> extra;
  FlashChip chip;
  std::FILE* flashFile = nullptr;

  std::vector<Request> requests;
  std::vector<std::string> opens, closes;
  bool recording = true;

  std::vector<Failure> failures;
  int unplugCountdown = -1;
  uint64_t randomState = 0;
  double faultProbability = 0.0;
  std::map<uint8_t, std::vector<uint8_t>> answers;
  std::map<uint8_t, int> writeResults;

  std::vector<uint8_t> preRead;  // bytes the full-set command clocked in ahead
  bool fullTransfer = false;     // opened by report 0x04: 255 bytes a read, else 63
  std::vector<uint16_t> directory;
  bool inserted = false;
  std::vector<uint8_t> ram;
  uint16_t ramSize = 0;

  uint64_t simulatedMicros = 0;
  uint64_t realStartMicros = 0;
};

State& state();
std::recursive_mutex& stateLock();

// The report handlers (gadget_reports.cpp).
int handleReport(State& s, RequestKind kind, uint8_t* data, size_t length, std::string& error);

// Waits, as the firmware does, until the chip has finished its last operation;
// gives up after limitUs so that a chip that stays busy cannot hang the gadget.
void waitChipIdle(State& s, uint64_t limitUs);

// The flash image file (flash_file.cpp).
void openFlashFile(State& s);
void closeFlashFile(State& s);

// Real-time start of the clock (gadget_clock.cpp).
uint64_t realMicros();

}  // namespace gadget
