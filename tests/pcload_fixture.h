#pragma once
// The PC Load worker on the virtual gadget: what it shows, what the gadget
// received, and image files in a folder of the test's own.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gadget_fixture.h"
#include "pcload/emulation.h"
#include "side_builder.h"

// What the worker told its front-end, kept under a lock.
struct EmuRecord {
  std::mutex lock;
  std::vector<EmuDisplay> displays;  // each showing of the disk once
  std::vector<std::string> statuses;  // the status line at each change, each once
  std::string log;
  std::vector<float> progress;  // 0 where a showing of the disk starts the bar anew
  int passesEnded = 0;
  bool ended = false;
};
// A port that keeps what it is told, reading the display from emu as a
// front-end does; held weakly, as emu holds the port.
Port recordingPort(const std::shared_ptr<EmuRecord>& record, const std::weak_ptr<const EmuState>& emu);

// The gadget's requests as they happen, from any thread: "S 20 01" (sent
// feature, its first bytes), "G 21" (fetched), "W 22" (output report),
// with " refused" when the gadget refused it.
struct GadgetEvents {
  std::mutex lock;
  std::vector<std::string> lines;
  // Called with each new line, on the thread of the request.
  std::function<void(const std::string& line, int index)> onEvent;

  // Requests come from other threads too (the Flash page's eraser): the
  // callback changes only under the lock.
  void setOnEvent(std::function<void(const std::string& line, int index)> call) {
    std::lock_guard<std::mutex> guard(lock);
    onEvent = std::move(call);
  }
};

class PcLoadTest : public GadgetTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  void startWorker();
  // Posts quit and waits for the end; true when the worker ended in time.
  bool stopWorker();
  void post(EmuCommand command);
  void open(const std::string& path, bool addSaver = false);
  void step(int delta);
  void toggle();

  // Waits (wall clock) until the condition holds, with the record locked.
  bool waitRecord(const std::function<bool(const EmuRecord&)>& done);
  bool waitDisplays(size_t count);
  EmuDisplay display(size_t index);
  size_t displayCount();
  // The worker's log lines without its telling of the disk (a side put in
  // or taken out, a pass, a save), which fullLog() keeps.
  std::string logText();
  std::string fullLog();
  bool waitEvents(const std::function<bool(const std::vector<std::string>&)>& done);
  std::vector<std::string> events();
  int countEvents(const std::string& line);
  // Waits until the gadget has refused a chunk and the worker has gone
  // back to polling after it.
  bool waitPassHandled(int refusedChunks);
  bool waitConsoleSteps(int steps);

  // The last side emu loaded, for tests that stage a save: the pages of
  // its buffer that differ from newTrack put into the gadget's flash
  // and its page map.
  void stagePagesFor(const Bytes& newTrack);
  bool stagePage0 = false;  // page 0 marked as well

  std::string at(const std::string& name) { return folder + "/" + name; }

  std::string folder;
  // The emulation of tests that run the worker's steps on their own thread.
  std::shared_ptr<EmuState> emu = std::make_shared<EmuState>(connection);
  // The emulation of the worker the test started.
  EmuStateRef served;
  std::shared_ptr<EmuRecord> record = std::make_shared<EmuRecord>();
  std::shared_ptr<GadgetEvents> gadgetEvents = std::make_shared<GadgetEvents>();
  EmuWorkerRef worker;
};

// A side's data with every byte of file k replaced.
SideSpec withFileData(SideSpec spec, int file, const Bytes& data);
Bytes bytesOf(int count, uint8_t first);
// A path of exactly this many UTF-16 units inside the folder, ending in name,
// its folders made; every other character takes two bytes in UTF-8.
std::string pathOfUnits(const std::string& folder, int units, const std::string& name);
