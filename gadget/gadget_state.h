#pragma once
// The virtual gadget's one state, shared by its source files only.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gadget/adapter_stream.h"
#include "gadget/drive_disk.h"
#include "gadget/gadget.h"

namespace gadget {

struct Failure {
  RequestKind kind;
  int reportId;
  int remaining;  // this many more matching requests pass before one fails
  int times = 1;  // then this many matching requests in a row fail
};

// The console behind the RAM adapter port and the pass the adapter reads.
struct Console {
  std::vector<ConsoleStep> script;
  size_t step = 0;
  int stepsDone = 0;
  bool wantsLoad = false;     // the step waits for a pass and asks for one now
  bool saveRequest = false;
  bool sawEject = false;      // the eject-and-insert step has seen its eject
  bool passActive = false;
  bool passOver = false;      // the adapter refuses the pass's next chunk
  int passChunks = 0;
  uint64_t passStartMicros = 0;
  int seenChunks = 0;
  StreamReader reader;
  StreamReader seen;          // the latest pass that ended
  int passes = 0;             // passes read whole
  std::string error;
  uint8_t pageMap[32] = {};
};

struct State {
  Config config;
  bool plugged = true;
  uint32_t generation = 1;  // grows with every plug-in; older handles are dead
  bool restartPending = false;  // after report 0xF1: back on the bus at restartAtMicros
  uint64_t restartAtMicros = 0;
  std::vector<Identity> extra;
  FlashChip chip;
  std::FILE* flashFile = nullptr;

  std::vector<Request> requests;
  std::vector<std::string> opens, closes;
  bool recording = true;

  std::vector<Failure> failures;
  int unplugCountdown = -1;
  int requestNumber = 0;  // requests to this gadget since the reset, the one handled counted
  std::vector<RequestFault> requestFaults;
  uint64_t randomState = 0;
  double faultProbability = 0.0;
  std::map<uint8_t, std::vector<uint8_t>> answers;
  std::map<uint8_t, int> writeResults;

  std::vector<uint8_t> preRead;  // bytes the full-set command clocked in ahead
  bool fullTransfer = false;     // opened by report 0x04: 255 bytes a read, else 63
  bool directoryOverridden = false;  // a test's list instead of the flash's
  std::vector<uint16_t> directory;
  std::function<void(const Request&)> requestHook;
  bool inserted = false;
  Console console;
  std::vector<uint8_t> ram;
  uint16_t ramSize = 0;
  bool announceBoot = false;  // folder mode: say on standard error what the console would boot

  // The drive.
  Disk disk;
  bool drivePaced = true;
  bool autoTurn = false;
  bool turnAtNextStart = false;  // the last operation got or wrote the whole side
  bool lastStartWasWrite = false;  // a read now checks the side just written
  bool pastLastSide = false;     // turned on from the disk's last side: no side left
  std::string diskFile;  // where the disk lives, in folder mode
  int64_t diskFileTime = 0;
  std::string diskFileError;  // why the disk file could not be read or kept
  std::map<int, uint8_t> flippedSymbols;
  std::vector<int> droppedSymbols;
  struct ReadFault {
    int read;                      // by readsStarted
    int block;                     // its checksum damaged; -1: none
    std::vector<uint8_t> fdsSide;  // non-empty: the read finds this side
  };
  std::vector<ReadFault> readFaults;
  int readsStarted = 0;
  enum class DriveMode { Idle, Reading, Writing } driveMode = DriveMode::Idle;
  std::vector<uint8_t> readPacked;      // the read's symbols, four to a byte
  std::vector<uint32_t> readCellsAfter;  // cells up to the end of each packed byte
  size_t readPosition = 0;
  size_t readWholeSide = 0;  // packed bytes up to the side's last block; 0: no readable side
  uint8_t readSequence = 0;
  size_t writeBit = 0;
  bool writeChanged = false;  // this write put data on the side
  bool writeUnsaved = false;  // data written since the side was last kept in the file
  uint64_t driveStartMicros = 0;

  uint64_t simulatedMicros = 0;
  uint64_t realStartMicros = 0;
};

State& state();
std::recursive_mutex& stateLock();
// Folder mode: what the console would boot, on standard error.
void announceBoot(const State& s);

// Report 0xF1 and the restart it starts (gadget_firmware.cpp).
int installFirmware(State& s, uint8_t* data, size_t length, std::string& error);
// Puts a restarting gadget back on the bus once its time has come.
void settleRestart(State& s);

// The report handlers (gadget_reports.cpp).
int handleReport(State& s, RequestKind kind, uint8_t* data, size_t length, std::string& error);

// Waits, as the firmware does, until the chip has finished its last operation;
// gives up after limitUs so that a chip that stays busy cannot hang the gadget.
void waitChipIdle(State& s, uint64_t limitUs);

// The RAM adapter's reports (adapter.cpp).
int setInserted(State& s, uint8_t* data, size_t length, std::string& error);
int emulationState(State& s, uint8_t* data, size_t length, std::string& error);
int adapterChunk(State& s, uint8_t* data, size_t length, std::string& error);
int pageMap(State& s, uint8_t* data, size_t length, std::string& error);

// The drive's reports (drive_reports.cpp).
int driveStart(State& s, uint8_t* data, size_t length, std::string& error);
int driveReadChunk(State& s, uint8_t* data, size_t length, std::string& error);
int driveWriteChunk(State& s, uint8_t* data, size_t length, std::string& error);
// A new connection to the gadget: with auto-turn the disk goes back to its first side.
void driveConnectionOpened(State& s);
// Ends a write in progress: the side is kept (and saved in folder mode).
void finishDriveOperation(State& s);

// The disk kept as an FDS file in folder mode (drive_folder.cpp). Each is
// false with the reason in diskFileError; a failed load leaves the disk in
// the drive as it was, a failed save leaves the file as it was.
bool loadDiskFile(State& s);
bool saveDiskFile(State& s);
// Loads the file again when it changed since it was last read or written.
bool reloadDiskFileIfChanged(State& s);

// The library directory: the first-side headers the flash holds, or a
// test's list (gadget_directory.cpp).
std::vector<uint16_t> listedHeaders(const State& s);

// The flash image file (flash_file.cpp).
void openFlashFile(State& s);
void closeFlashFile(State& s);

// Real-time start of the clock (gadget_clock.cpp).
uint64_t realMicros();

}  // namespace gadget
