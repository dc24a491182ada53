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
void emuOpen(const std::string& path, bool addSaver);
void emuStep(int delta);
void emuToggle();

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
};
// Only while no worker runs.
EmuStatus emuStatus();
const uint8_t* emuBufferBytes();

// Forgets the image and the view and clears the buffers; tests call it.
void resetEmulation();
