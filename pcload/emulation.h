#pragma once
// PC Load's disk emulation: one worker, emuThread, serves the image the user
// opened to the RAM adapter behind the gadget and stores what the game saves
// back into the image file. Everything an emulation keeps is one EmuState:
// the front-end (the page or the command line) makes it and passes it in,
// the worker holds it through a shared pointer and alone touches it while it
// runs, except for the display, which the front-end reads under its lock
// whenever the port tells it ListChanged. The worker works for the Port it
// was given: log lines, the progress of each pass, ListChanged for the
// display and WorkEnded when it has let the gadget go.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/port.h"
#include "device/connection.h"
#include "disk/image_files.h"
#include "disk/side.h"
#include "disk/track_encode.h"
#include "pcload/emu_queue.h"

constexpr int kEmuBufferSize = kTrackSlotSize;  // 69,632: the bytes a pass may stream
constexpr int kEmuChunk = 256;
constexpr uint32_t kEmuPollMs = 200;
constexpr int kFlashBackupSize = 65536;

// What the front-end shows of the disk and of the adapter.
struct EmuDisplay {
  std::string path;
  std::string sideText;  // "Side 1 / 2"; empty with no image
  bool stepEnabled = false;
  bool insertEnabled = false;
  bool inserted = false;  // the button reads "Eject", else "Insert"
  // The adapter has asked for the side since it went in: it is there and
  // reads it.
  bool adapterReads = false;
  // How many times the disk has been shown (each side put in, taken out or
  // stepped to, each image opened): a front-end tells a new showing of the
  // disk, which starts its bar anew, from a change of the adapter's alone.
  int showing = 0;
};

// The sentence that says where the disk and the adapter are: waiting for
// the adapter, serving a side, the disk out, or no disk yet.
std::string emuStatusText(const EmuDisplay& display);
// The front-end's greeting while no image is open.
constexpr const char* kEmuGreeting = "Connect FDS RAM adapter to load disks from PC.";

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
  std::vector<TrackFilePlace> files;  // where the side's files lie in the track
};

// A save the console made that is not stored yet. The gadget forgets which
// pages the adapter wrote once it has sent their map, so the map is kept
// here, and every page read stays in the buffer, until the save is stored:
// a refused request then costs a try, never the save.
struct EmuUnsaved {
  bool pending = false;
  uint8_t pages[32] = {};  // the pages still to read, a bit each
  int tries = 0;           // of this save, so the log tells a retry once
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
  int sideLength = kTrackAreaSize;  // the track bytes of the side loaded: a whole pass
  EmuOrigin origin;
};

// What the worker has told of the disk, so it tells each change once and in
// the same words wherever it is shown (the window's log box, the command
// line's standard error).
struct EmuNarration {
  std::string shown = "No disk inserted.";  // the last line about the disk
  std::string sideText;                      // "Side 1 / 2"
  int passes = 0;
};

// The display as the worker last set it, for the front-end to read.
struct EmuShown {
  mutable std::mutex lock;
  EmuDisplay display;
};

// Everything one emulation keeps: the gadget it serves through, what it
// knows of the image it serves, the port it tells, the side the gadget
// streams (header area never sent, then the track), the raw bytes of the
// file being loaded, the built-in save side named after the game, and what
// the gadget's flash held where the adapter's writes go.
struct EmuState {
  ConnectionRef connection;  // the front-end's; the worker keeps it while it runs
  EmuStatus status;
  EmuNarration narration;
  EmuShown shown;
  Port port;
  EmuUnsaved unsaved;
  TrackSlot buffer{};
  uint8_t fileBuffer[kTrackSlotSize] = {};
  uint8_t saverSide[kSaverImageSize] = {};
  uint8_t flashBackup[kFlashBackupSize] = {};
};
using EmuStateRef = std::shared_ptr<EmuState>;

// The display the worker last set; any thread.
EmuDisplay emuDisplay(const EmuState& s);

// A running worker: its commands, the emulation it was given and its end.
struct EmuWorker {
  EmuQueueRef queue = std::make_shared<EmuQueue>();
  EmuStateRef state;  // its thread's alone while it runs, but for the display
  std::mutex lock;
  std::condition_variable endSignal;
  bool ended = false;
};
using EmuWorkerRef = std::shared_ptr<EmuWorker>;

// Starts emuThread on the front-end's emulation, telling port, and
// publishes it until it ends: the one process-wide fact, which worker holds
// the gadget. The caller checks publishedEmuWorker first.
EmuWorkerRef startEmuWorker(EmuStateRef state, Port port);
EmuWorkerRef publishedEmuWorker();
// True when the worker has ended within the limit.
bool waitForEmuWorker(const EmuWorkerRef& worker, std::chrono::milliseconds limit);
// How long a front-end that quits waits for the worker to end.
constexpr int kPcLoadQuitWaitMs = 6000;

// The worker's procedure; returns 0.
int emuThread(EmuWorkerRef worker, Port port);

// The steps of the worker on the emulation they are given; tests run them
// on an EmuState of their own.
void setDisk(EmuState& s, bool inserted, int side);
bool loadDisk(EmuState& s);
// Collects the pages the console wrote and stores the side; false when it
// is not stored. A save that could not collect its pages stays pending in
// s.unsaved (the worker tries it again at its next poll, before any pass).
bool saveDisk(EmuState& s);
// The sentence for a pending save that can no longer be collected: the side
// and the files of it the console wrote.
std::string lostSaveText(const EmuState& s);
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
