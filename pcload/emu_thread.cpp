// The worker: start-up, the main loop, the front-end's commands and the
// drive state the gadget is told about.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/clock.h"
#include "core/port.h"
#include "core/text.h"
#include "device/connection.h"
#include "device/flash.h"
#include "device/request_retry.h"
#include "device/transport.h"
#include "disk/image_files.h"
#include "pcload/emu_state.h"

namespace {

constexpr int kBackupReads = 16;
constexpr int kBackupReadSize = kFlashBackupSize / kBackupReads;
// While ejected the worker sleeps until a command comes; it looks again
// after this long all the same.
constexpr std::chrono::milliseconds kEjectedWait{1000};

// Which worker holds the gadget. Per process, as the gadget lock is:
// a front-end made anew (a page shown again) must not start a second worker
// on the gadget while the first has not let it go.
std::mutex publishLock;
EmuWorkerRef published;

char sideLetter(const EmuState& s, int side) {
  if (s.status.kind == kKindGameDoctorWithSaver) return side == 0 ? 'S' : static_cast<char>('A' + side - 1);
  return static_cast<char>('A' + side);
}

// How far the adapter has read the side loaded: the chunks sent, after the
// header area, against the side's own length, so a pass that reads the whole
// side fills the bar whatever its size.
void tellPassProgress(EmuState& s) {
  int sent = s.status.streamPosition - kEmuChunk;
  float fraction = static_cast<float>(sent) / static_cast<float>(std::max(s.status.sideLength, 1));
  portTell(s.port, Progress{std::min(fraction, 1.0f)});
}

// Loop step 2: one chunk, or the end of the pass.
void streamChunk(EmuState& s) {
  if (dev_emuSend(*s.connection, emuBufferBytes(s) + s.status.streamPosition)) {
    int before = s.status.streamPosition;
    if (s.status.streamPosition + kEmuChunk < kEmuBufferSize) s.status.streamPosition += kEmuChunk;
    if (s.status.streamPosition != before) tellPassProgress(s);
    return;
  }
  emuTrace(s, "stop\n");
  s.status.streaming = false;
  // The pass is over; its progress stands until the next pass or disk.
  portTell(s.port, Busy{false});
  // Game Doctor sets move on by themselves: after the save side's first
  // pass to the game's first side, and from any other side to the next.
  if (s.status.kind == kKindFds) return;
  if (s.status.currentSide > 0 || s.status.kind == kKindGameDoctor || s.status.firstLoadPending) {
    setDisk(s, true, s.status.currentSide + 1);
    s.status.firstLoadPending = false;
  }
}

// Between two polls while inserted and idle: 200 ms on the tool's clock, cut
// short by a command so the user's click is not kept waiting. The wait itself
// is on the command queue, so a simulated clock that sleeps without waiting
// does not turn the polls into a busy loop; it is still moved on by the rest.
void idleWait(const EmuQueueRef& queue) {
  uint32_t start = tickCount();
  if (waitForEmuCommand(queue, std::chrono::milliseconds(kEmuPollMs))) return;
  uint32_t passed = tickCount() - start;
  if (passed < kEmuPollMs) sleepMs(kEmuPollMs - passed);
}

// The adapter asks for the side: it is there, and the display says so once.
void adapterAsked(EmuState& s) {
  {
    std::lock_guard<std::mutex> guard(s.shown.lock);
    if (s.shown.display.adapterReads) return;
    s.shown.display.adapterReads = true;
  }
  portTell(s.port, ListChanged{});
}

// A save whose pages the gadget can no longer give is said to be lost.
void loseUnsaved(EmuState& s) {
  if (!s.unsaved.pending) return;
  emuLog(s, "%s\n", lostSaveText(s).c_str());
  s.unsaved = EmuUnsaved{};
}

// Loop step 3; false when the state could not be read.
bool serveRequests(EmuState& s, const EmuQueueRef& queue) {
  // A poll changes nothing: a refused one is asked again.
  int state = -1;
  bool ok = retried([&] {
    state = emuReadState(*s.connection);
    return state >= 0;
  });
  if (!ok) {
    emuLog(s, "emuReadState() failed\n");
    loseUnsaved(s);
    state = 0;
  }
  if (s.unsaved.pending) {
    // A save that could not collect its pages is tried again before
    // anything else: a new side in the buffer would mix with them.
    if (!saveDisk(s) && s.unsaved.pending) idleWait(queue);
  } else if (state & 2) {
    if (!saveDisk(s) && !s.unsaved.pending) emuLog(s, "saveDisk() failed\n");
  } else if (state & 1) {
    adapterAsked(s);
    ++s.narration.passes;
    emuLog(s, "Pass %d: the adapter reads %s\n", s.narration.passes, s.narration.sideText.c_str());
    emuTrace(s, "start\n");
    if (!loadDisk(s)) emuLog(s, "loadDisk() failed\n");
    s.status.streamPosition = kEmuChunk;
    s.status.streaming = true;
  } else if (ok) {
    idleWait(queue);
  }
  return ok;
}

// False for a quit.
bool handle(EmuState& s, const EmuCommand& command) {
  switch (command.kind) {
    case EmuCommandKind::Quit: return false;
    case EmuCommandKind::Open: emuOpen(s, command.path, command.addSaver, command.noSave); break;
    case EmuCommandKind::Step: emuStep(s, command.delta); break;
    case EmuCommandKind::Toggle: emuToggle(s); break;
  }
  return true;
}

bool backUpFlash(const EmuWorkerRef& worker) {
  EmuState& s = *worker->state;
  for (int i = 0; i < kBackupReads; ++i) {
    if (emuQuitPending(worker->queue)) return false;
    uint32_t address = static_cast<uint32_t>(i) * kBackupReadSize;
    if (!flashRead(*s.connection, s.flashBackup + address, address, kBackupReadSize)) return false;
  }
  return true;
}

void endWorker(const EmuWorkerRef& worker) {
  EmuState& s = *worker->state;
  // A last try for a save still pending; what it cannot collect is lost.
  if (s.unsaved.pending && !saveDisk(s)) loseUnsaved(s);
  s.status.sideCount = 0;
  setDisk(s, false, 0);
  portTell(s.port, WorkEnded{});
  {
    std::lock_guard<std::mutex> guard(publishLock);
    if (published == worker) published.reset();
  }
  emuTrace(s, "thread end\n");
  // What the port holds of its front-end goes with the work.
  s.port = Port{};
  std::lock_guard<std::mutex> guard(worker->lock);
  worker->ended = true;
  worker->endSignal.notify_all();
}

// A change of the disk, told once: which side is in, out, or none.
void tellDisk(EmuState& s, const EmuDisplay& display) {
  std::string line = display.path.empty() ? "No disk inserted."
                     : display.inserted   ? display.sideText + " inserted: " + display.path
                                          : display.sideText + " ejected: " + display.path;
  if (line == s.narration.shown) return;
  s.narration.shown = line;
  emuLog(s, "%s\n", line.c_str());
}

}  // namespace

void emuLog(EmuState& s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatText(format, args);
  va_end(args);
  portLog(s.port, text);
}

void emuTrace(EmuState& s, const std::string& text) { portTell(s.port, TraceLine{text}); }

void setDisk(EmuState& s, bool inserted, int side) {
  emuTrace(s, "setDisk(" + std::to_string(side) + "," + (inserted ? "1" : "0") + ")\n");
  if (side >= s.status.sideCount) side = 0;
  s.status.currentSide = side;
  s.status.inserted = inserted && s.status.sideCount > 0;
  // A pass cut short by the change is over as well.
  if (s.status.streaming) portTell(s.port, Busy{false});
  s.status.streaming = false;
  EmuDisplay display;
  if (s.status.sideCount == 0) {
    s.status.path.clear();
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "Side %d / %d", side + 1, s.status.sideCount);
    display.sideText = text;
    if (s.status.kind != kKindFds && !s.status.path.empty()) s.status.path = gdSideName(s.status.path, sideLetter(s, side));
  }
  display.path = s.status.path;
  display.stepEnabled = s.status.sideCount > 1;
  display.insertEnabled = s.status.sideCount != 0;
  display.inserted = s.status.inserted;
  s.narration.sideText = display.sideText;
  tellDisk(s, display);
  {
    std::lock_guard<std::mutex> guard(s.shown.lock);
    display.showing = s.shown.display.showing + 1;
    s.shown.display = display;
  }
  portTell(s.port, ListChanged{});
  if (s.connection->info.hidDevice) dev_setInserted(*s.connection, s.status.inserted);
}

void emuOpen(EmuState& s, const std::string& path, bool addSaver, bool noSave) {
  // Paths too long for the page's buffer never get here: the page refuses them.
  // Anything else that is not an image leaves the disk being served as it is.
  if (countSides(path) <= 0) {
    emuLog(s, "%s is not a disk image (an FDS or QD file or a Game Doctor side); the disk served is left as it was\n",
           path.c_str());
    return;
  }
  s.status.path = path;
  s.status.noSave = noSave;
  s.status.kind = checkGdFile(path);
  s.status.sideCount = countSides(path);
  if (s.status.kind == kKindGameDoctor && addSaver) {
    s.status.kind = kKindGameDoctorWithSaver;
    ++s.status.sideCount;
  }
  if (s.status.sideCount > 0) {
    setDisk(s, true, 0);
    s.status.firstLoadPending = true;
  } else {
    setDisk(s, false, 0);
  }
}

void emuStep(EmuState& s, int delta) {
  int side = s.status.currentSide + delta;
  if (side < 0 || side >= s.status.sideCount) return;
  setDisk(s, s.status.inserted, side);
}

void emuToggle(EmuState& s) { setDisk(s, !s.status.inserted, s.status.currentSide); }

int emuThread(EmuWorkerRef worker, Port port) {
  EmuState& s = *worker->state;
  s.port = std::move(port);
  if (!dev_open(*s.connection, s.port) || (s.connection->info.pageErasable && !backUpFlash(worker))) {
    endWorker(worker);
    return 0;
  }
  s.status.sideCount = 0;
  setDisk(s, false, 0);
  for (;;) {
    bool goOn = true;
    if (!s.status.inserted) {
      waitForEmuCommand(worker->queue, kEjectedWait);
    } else if (s.status.streaming) {
      streamChunk(s);
    } else {
      goOn = serveRequests(s, worker->queue);
    }
    EmuCommand command;
    if (takeEmuCommand(worker->queue, command) && !handle(s, command)) break;
    if (!goOn) break;
  }
  endWorker(worker);
  return 0;
}

EmuWorkerRef startEmuWorker(EmuStateRef state, Port port) {
  auto worker = std::make_shared<EmuWorker>();
  worker->state = std::move(state);
  {
    std::lock_guard<std::mutex> guard(publishLock);
    published = worker;
  }
  std::thread(emuThread, worker, std::move(port)).detach();
  return worker;
}

EmuWorkerRef publishedEmuWorker() {
  std::lock_guard<std::mutex> guard(publishLock);
  return published;
}

bool waitForEmuWorker(const EmuWorkerRef& worker, std::chrono::milliseconds limit) {
  if (!worker) return true;
  std::unique_lock<std::mutex> guard(worker->lock);
  return worker->endSignal.wait_for(guard, limit, [&] { return worker->ended; });
}

const uint8_t* emuBufferBytes(const EmuState& s) { return reinterpret_cast<const uint8_t*>(&s.buffer); }
