// The worker: start-up, the main loop, the page's commands and the drive
// state the gadget is told about.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/text.h"
#include "device/clock.h"
#include "device/connection.h"
#include "device/flash.h"
#include "device/transport.h"
#include "disk/image_files.h"
#include "pcload/emu_state.h"

EmuStatus emu;
EmuView emuView;
TrackSlot emuBuffer;
uint8_t emuFileBuffer[kTrackSlotSize];
uint8_t flashBackup[kFlashBackupSize];

namespace {

constexpr int kBackupReads = 16;
constexpr int kBackupReadSize = kFlashBackupSize / kBackupReads;
// While ejected the worker sleeps until a command comes; it looks again
// after this long all the same.
constexpr std::chrono::milliseconds kEjectedWait{1000};

std::mutex publishLock;
EmuWorkerRef published;

const uint8_t* emuBytes() { return reinterpret_cast<const uint8_t*>(&emuBuffer); }

char sideLetter(int side) {
  if (emu.kind == kKindGameDoctorWithSaver) return side == 0 ? 'S' : static_cast<char>('A' + side - 1);
  return static_cast<char>('A' + side);
}

void showProgress(int position) {
  if (emuView.progress) emuView.progress(position);
}

// Loop step 2: one chunk, or the end of the pass.
void streamChunk() {
  if (dev_emuSend(emuBytes() + emu.streamPosition)) {
    int before = emu.streamPosition;
    if (emu.streamPosition + kEmuChunk < kEmuBufferSize) emu.streamPosition += kEmuChunk;
    if (emu.streamPosition != before) showProgress(emu.streamPosition);
    return;
  }
  logMessage("stop\n");
  emu.streaming = false;
  showProgress(0);
  // Game Doctor sets move on by themselves: after the save side's first
  // pass to the game's first side, and from any other side to the next.
  if (emu.kind == kKindFds) return;
  if (emu.currentSide > 0 || emu.kind == kKindGameDoctor || emu.firstLoadPending) {
    setDisk(true, emu.currentSide + 1);
    emu.firstLoadPending = false;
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

// Loop step 3; false when the state could not be read.
bool serveRequests(const EmuQueueRef& queue) {
  int state = emuReadState();
  bool ok = state >= 0;
  if (!ok) {
    emuLog("emuReadState() failed\n");
    state = 0;
  }
  if (state & 2) {
    if (!saveDisk()) emuLog("saveDisk() failed\n");
  } else if (state & 1) {
    logMessage("start\n");
    if (!loadDisk()) emuLog("loadDisk() failed\n");
    emu.streamPosition = kEmuChunk;
    emu.streaming = true;
  } else if (ok) {
    idleWait(queue);
  }
  return ok;
}

// False for a quit.
bool handle(const EmuCommand& command) {
  switch (command.kind) {
    case EmuCommandKind::Quit: return false;
    case EmuCommandKind::Open: emuOpen(command.path, command.addSaver, command.noSave); break;
    case EmuCommandKind::Step: emuStep(command.delta); break;
    case EmuCommandKind::Toggle: emuToggle(); break;
  }
  return true;
}

bool backUpFlash(const EmuWorkerRef& worker) {
  for (int i = 0; i < kBackupReads; ++i) {
    if (emuQuitPending(worker->queue)) return false;
    uint32_t address = static_cast<uint32_t>(i) * kBackupReadSize;
    if (!flashRead(flashBackup + address, address, kBackupReadSize)) return false;
  }
  return true;
}

void endWorker(const EmuWorkerRef& worker) {
  emu.sideCount = 0;
  setDisk(false, 0);
  if (emuView.ended) emuView.ended();
  {
    std::lock_guard<std::mutex> guard(publishLock);
    if (published == worker) published.reset();
  }
  logMessage("thread end\n");
  emuView = EmuView{};
  std::lock_guard<std::mutex> guard(worker->lock);
  worker->ended = true;
  worker->endSignal.notify_all();
}

}  // namespace

void emuLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatText(format, args);
  va_end(args);
  if (emuView.log) emuView.log(text);
}

void useEmuView(const EmuView& view) { emuView = view; }

void setDisk(bool inserted, int side) {
  logMessage("setDisk(%d,%d)\n", side, inserted ? 1 : 0);
  if (side >= emu.sideCount) side = 0;
  emu.currentSide = side;
  emu.inserted = inserted && emu.sideCount > 0;
  emu.streaming = false;
  EmuDisplay display;
  if (emu.sideCount == 0) {
    emu.path.clear();
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "Side %d / %d", side + 1, emu.sideCount);
    display.sideText = text;
    if (emu.kind != kKindFds && !emu.path.empty()) emu.path = gdSideName(emu.path, sideLetter(side));
  }
  display.path = emu.path;
  display.stepEnabled = emu.sideCount > 1;
  display.insertEnabled = emu.sideCount != 0;
  display.inserted = emu.inserted;
  if (emuView.show) emuView.show(display);
  if (deviceInfo.hidDevice) dev_setInserted(emu.inserted);
}

void emuOpen(const std::string& path, bool addSaver, bool noSave) {
  // Paths too long for the page's buffer never get here: the page refuses them.
  emu.path = path;
  emu.noSave = noSave;
  emu.kind = checkGdFile(path);
  emu.sideCount = countSides(path);
  if (emu.kind == kKindGameDoctor && addSaver) {
    emu.kind = kKindGameDoctorWithSaver;
    ++emu.sideCount;
  }
  if (emu.sideCount > 0) {
    setDisk(true, 0);
    emu.firstLoadPending = true;
  } else {
    setDisk(false, 0);
  }
}

void emuStep(int delta) {
  int side = emu.currentSide + delta;
  if (side < 0 || side >= emu.sideCount) return;
  setDisk(emu.inserted, side);
}

void emuToggle() { setDisk(!emu.inserted, emu.currentSide); }

int emuThread(EmuWorkerRef worker, EmuView view) {
  emuView = std::move(view);
  if (!dev_open() || (deviceInfo.pageErasable && !backUpFlash(worker))) {
    endWorker(worker);
    return 0;
  }
  emu.sideCount = 0;
  setDisk(false, 0);
  for (;;) {
    bool goOn = true;
    if (!emu.inserted) {
      waitForEmuCommand(worker->queue, kEjectedWait);
    } else if (emu.streaming) {
      streamChunk();
    } else {
      goOn = serveRequests(worker->queue);
    }
    EmuCommand command;
    if (takeEmuCommand(worker->queue, command) && !handle(command)) break;
    if (!goOn) break;
  }
  endWorker(worker);
  return 0;
}

EmuWorkerRef startEmuWorker(const EmuView& view) {
  auto worker = std::make_shared<EmuWorker>();
  {
    std::lock_guard<std::mutex> guard(publishLock);
    published = worker;
  }
  std::thread(emuThread, worker, view).detach();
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

EmuStatus emuStatus() { return emu; }

const uint8_t* emuBufferBytes() { return emuBytes(); }

void resetEmulation() {
  emu = EmuStatus{};
  emuView = EmuView{};
  std::memset(&emuBuffer, 0, sizeof emuBuffer);
  std::memset(emuFileBuffer, 0, sizeof emuFileBuffer);
  std::memset(flashBackup, 0, sizeof flashBackup);
}
