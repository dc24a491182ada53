#pragma once
// PC Load's disk emulation: one worker, emuThread, serves the image the user
// opened to the RAM adapter behind the gadget and stores what the game saves
// back into the image file. The emulation state exists once and only the
// worker touches it; the page posts commands and the worker writes the
// page's controls through the view it copied when it started.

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

// A running worker: its commands and its end.
struct EmuWorker {
  EmuQueueRef queue = std::make_shared<EmuQueue>();
  std::mutex lock;
  std::condition_variable endSignal;
  bool ended = false;
};
using EmuWorkerRef = std::shared_ptr<EmuWorker>;

// Starts emuThread with its own copy of the view and publishes it until it
// ends; the caller checks publishedEmuWorker first.
EmuWorkerRef startEmuWorker(const EmuView& view);
EmuWorkerRef publishedEmuWorker();
// True when the worker has ended within the limit.
bool waitForEmuWorker(const EmuWorkerRef& worker, std::chrono::milliseconds limit);

// The worker's procedure; returns 0.
int emuThread(EmuWorkerRef worker, EmuView view);

// The steps of the worker, for tests that run them on their own thread with
// no worker running. The view they write to is the one given here.
void useEmuView(const EmuView& view);
void setDisk(bool inserted, int side);
bool loadDisk();
bool saveDisk();
// The path fits the page's buffer of 260 UTF-16 units; the page checked it.
void emuOpen(const std::string& path, bool addSaver, bool noSave = false);
void emuStep(int delta);
void emuToggle();

// A file as it was when a side was read from it: another program's write
// since then shows as another size or time.
struct FileIdentity {
  bool exists = false;
  uintmax_t size = 0;
  int64_t modified = 0;  // the file system's time, in its own units
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity fileIdentity(const std::string& path);

// Where the side in emuBuffer came from, so that its save goes back there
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
// Only while no worker runs.
EmuStatus emuStatus();
const uint8_t* emuBufferBytes();

// The image at path cannot take the game's saves; the message says so.
std::string readOnlyImageMessage(const std::string& path);

// The first file of the image at path (a Game Doctor set has several) that
// is read-only, or empty when the game's saves can be stored in all of them.
std::string readOnlyImageFile(const std::string& path, bool addSaver);

// Forgets the image and the view and clears the buffers; tests call it.
void resetEmulation();
