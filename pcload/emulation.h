#pragma once
// PC Load's disk emulation: one worker, emuThread, serves the image the user
// opened to the RAM adapter behind the gadget and stores what the game saves
// back into the image file. Everything an emulation keeps is one EmuState,
// held by its worker and touched only by the worker's thread; the page (or
// the command line) owns the worker, posts commands, and has its controls
// written through the view the worker copied when it started.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "disk/side.h"
#include "pcload/emu_queue.h"

constexpr int kEmuBufferSize = kTrackSlotSize;  // 69,632: the bar's range
constexpr int kEmuChunk = 256;
constexpr uint32_t kEmuPollMs = 200;
constexpr int kFlashBackupSize = 65536;

// What setDisk shows; the bar goes back to 0 with it.
struct EmuDisplay {
  std::string path;
  std::string sideText;
  bool stepEnabled = false;
  bool insertEnabled = false;
  bool inserted = false;  // the button reads "Eject", else "Insert"
};

// How the worker reaches the page. Any of them may be empty; the page's side
// drops calls that come after the page has gone.
struct EmuView {
  std::function<void(const EmuDisplay&)> show;
  std::function<void(int position)> progress;
  std::function<void(const std::string& text)> log;  // into the log box
  std::function<void()> ended;                       // Open... disabled
};

// A file as it was when a side was read from it: another program's write
// since then shows as another size or time.
struct FileIdentity {
  bool exists = false;
  uintmax_t size = 0;
  int64_t modified = 0;  // the file system's time, in its own units
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity fileIdentity(const std::string& path);

// Where the side in the streamed buffer came from, so that its save goes back there
// whatever was stepped or opened since.
struct EmuOrigin {
  bool loaded = false;  // false: the buffer holds no side of any file
  std::string path;     // the side's own file (a Game Doctor set's letter in it)
  ImageKind kind = kKindFds;
  int side = 0;
  int fdsHeaderSize = 0;
  bool noSave = false;    // the user chose to serve the image without saves
  FileIdentity identity;  // when loaded, or when the last save was stored
};

struct EmuStatus {
  std::string path;  // for Game Doctor sets ends in the current side's letter
  ImageKind kind = kKindFds;
  int sideCount = 0;
  int currentSide = 0;
  bool inserted = false;
  bool streaming = false;
  int streamPosition = 0;
  bool firstLoadPending = false;
  int fdsHeaderSize = 0;
  bool noSave = false;  // served without save-back, as the user chose
  EmuOrigin origin;
};

// Everything one emulation keeps: what it knows of the image it serves, the
// view it writes to, the side the gadget streams (header area never sent,
// then the track), the raw bytes of the file being loaded and what the
// gadget's flash held where the adapter's writes go.
// What the worker has told of the disk, so it tells each change once and in
// the same words wherever it is shown (the window's log box, the command
// line's standard error).
struct EmuNarration {
  std::string shown = "No disk inserted.";  // the last line about the disk
  std::string sideText;                      // "Side 1 / 2"
  int passes = 0;
};

struct EmuState {
  EmuStatus status;
  EmuNarration narration;
  EmuView view;
  TrackSlot buffer{};
  uint8_t fileBuffer[kTrackSlotSize] = {};
  uint8_t flashBackup[kFlashBackupSize] = {};
};

// A running worker: its commands, its emulation and its end.
struct EmuWorker {
  EmuQueueRef queue = std::make_shared<EmuQueue>();
  EmuState state;  // its thread's alone while it runs
  std::mutex lock;
  std::condition_variable endSignal;
  bool ended = false;
};
using EmuWorkerRef = std::shared_ptr<EmuWorker>;

// Starts emuThread with its own copy of the view and publishes it until it
// ends: the one process-wide fact, which worker holds the gadget. The caller
// checks publishedEmuWorker first.
EmuWorkerRef startEmuWorker(const EmuView& view);
EmuWorkerRef publishedEmuWorker();
// True when the worker has ended within the limit.
bool waitForEmuWorker(const EmuWorkerRef& worker, std::chrono::milliseconds limit);
// How long a front-end that quits waits for the worker to end.
constexpr int kPcLoadQuitWaitMs = 6000;

// The worker's procedure; returns 0.
int emuThread(EmuWorkerRef worker, EmuView view);

// The steps of the worker on the emulation they are given; tests run them
// on an EmuState of their own.
void setDisk(EmuState& s, bool inserted, int side);
bool loadDisk(EmuState& s);
bool saveDisk(EmuState& s);
// The path fits the page's buffer of 260 UTF-16 units; the page checked it.
void emuOpen(EmuState& s, const std::string& path, bool addSaver, bool noSave = false);
void emuStep(EmuState& s, int delta);
void emuToggle(EmuState& s);
// The buffer the gadget streams, as bytes.
const uint8_t* emuBufferBytes(const EmuState& s);

// The image at path cannot take the game's saves; the message says so.
std::string readOnlyImageMessage(const std::string& path);

// The first file of the image at path (a Game Doctor set has several) that
// is read-only, or empty when the game's saves can be stored in all of them.
std::string readOnlyImageFile(const std::string& path, bool addSaver);
