#pragma once
// "Read disk...": sides read through the gadget's drive and saved as an FDS
// file, Game Doctor files, a BIN file or a RAW file.

#include <cstdint>
#include <string>
#include <vector>

#include "core/port.h"
#include "core/progress_span.h"

// The save dialog of "Read disk...", its filter the one chosen last.
FileRequest diskReadSaveRequest();

// The format a read is saved in: the one the file name's extension names
// (.fds, .bin, .raw, .qd, a single letter for Game Doctor, in any case), else the
// save dialog's filter.
int saveFormat(const std::string& path, int filterIndex);

// The worker of the "Read disk..." button.
int readDiskThread();

// How a read ended, as its last log line says: "Done.", "Stopped." or "Failed.".
enum ReadOutcome { kReadDone, kReadStoppedByUser, kReadFailed };

// What a read does with a DAT: the DAT file its dump is checked against
// (the one in the settings when empty) and whether a dump the DAT knows is
// saved under its game's name (never over a file that is there).
struct ReadNaming {
  std::string datFile;
  bool nameFromDat = false;
};

// Whether "Read disk..." names its dumps from the DAT: the Disk tab's box.
void setNameFromDat(bool on);
bool nameFromDat();

// Reads and saves; format 1 FDS, 2 Game Doctor, 3 RAW, 4 BIN, 5 QD. path may be
// changed (Game Doctor names, a name from the DAT).
ReadOutcome dev_readStart(std::string& path, int format, const ProgressSpan* progress,
                          const ReadNaming& naming = {});

// Takes the side from a drive started reading: its bytes as the gadget sent
// them into received (kReadBufferBytes), each byte's groups reversed as
// files keep them, and four flux symbols a byte into symbols. The number of
// bytes read, kReadFetchFailed or kReadStopped.
constexpr int kReadBufferBytes = 147456;
constexpr int kReadFetchFailed = -1;
constexpr int kReadStopped = -2;
int readSideSymbols(std::vector<uint8_t>& received, std::vector<uint8_t>& symbols,
                    const ProgressSpan* progress);

// Forgets the remembered save filter; tests call it.
void resetDiskRead();
