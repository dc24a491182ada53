#pragma once
// "Read disk...": sides read through the gadget's drive and saved as an FDS
// file, Game Doctor files, a BIN file or a RAW file.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/port.h"
#include "disk/side.h"

struct Connection;

// The filters last chosen in the read's save dialog and the write's open
// dialog. The front-end keeps them for as long as it runs and lends them
// to each worker.
struct DiskDialogFilters {
  std::atomic<int> read{0};
  std::atomic<int> write{0};
};

// The save dialog of "Read disk...", filterIndex preselected.
FileRequest diskReadSaveRequest(int filterIndex = 0);

// The format a read is saved in: the one the file name's extension names
// (.fds, .bin, .raw, .qd, a single letter for Game Doctor, in any case), else the
// save dialog's filter.
ImageFormat saveFormat(const std::string& path, int filterIndex);

// What a read does with a DAT: the DAT file its dump is checked against
// (the one in the settings when empty) and whether a dump the DAT knows is
// saved under its game's name (never over a file that is there).
struct ReadNaming {
  std::string datFile;
  bool nameFromDat = false;
};

// The worker of the "Read disk..." button: the save dialog, then the read;
// naming as the Disk tab's "Name from DAT" box says.
void readDiskThread(Connection& connection, const Port& port, DiskDialogFilters& filters, const ReadNaming& naming);

// How a read ended, as its last log line says: "Done.", "Stopped." or "Failed.".
enum ReadOutcome { kReadDone, kReadStoppedByUser, kReadFailed };


// Reads and saves in format (not kFormatFromContents); path may be changed
// (Game Doctor names, a name from the DAT). Its log, progress, block map and
// questions go to port.
// What was saved goes to tally when given.
struct ReadTally;
ReadOutcome dev_readStart(Connection& connection, std::string& path, ImageFormat format, const Port& port,
                          const ReadNaming& naming = {}, ReadTally* tally = nullptr);

// Takes the side from a drive started reading: its bytes as the gadget sent
// them into received (kReadBufferBytes), each byte's groups reversed as
// files keep them, and four flux symbols a byte into symbols. The number of
// bytes read, kReadFetchFailed or kReadStopped (the port's stop).
constexpr int kReadBufferBytes = 147456;
constexpr int kReadFetchFailed = -1;
constexpr int kReadStopped = -2;
int readSideSymbols(Connection& connection, std::vector<uint8_t>& received, std::vector<uint8_t>& symbols,
                    const Port& port);
