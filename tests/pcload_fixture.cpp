#include "pcload_fixture.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "core/paths.h"
#include "disk/track_decode.h"
#include "gadget/gadget.h"
#include "wait.h"

namespace {

void keepDisplay(EmuRecord& r, const EmuDisplay& d) {
  if (r.displays.empty() || r.displays.back().showing != d.showing) {
    r.displays.push_back(d);
    r.progress.push_back(0);
  }
  std::string status = emuStatusText(d);
  if (r.statuses.empty() || r.statuses.back() != status) r.statuses.push_back(status);
}

}  // namespace

Port recordingPort(const std::shared_ptr<EmuRecord>& record, const std::weak_ptr<const EmuState>& emu) {
  Port port;
  port.tell = [record, emu](const PortEvent& event) {
    // Read before the record is locked: one lock at a time.
    std::shared_ptr<const EmuState> state = emu.lock();
    std::optional<EmuDisplay> display;
    if (state && std::holds_alternative<ListChanged>(event)) display = emuDisplay(*state);
    std::lock_guard<std::mutex> guard(record->lock);
    if (const auto* line = std::get_if<LogLine>(&event)) {
      record->log += line->text;
    } else if (const auto* progress = std::get_if<Progress>(&event)) {
      record->progress.push_back(progress->fraction);
    } else if (display) {
      keepDisplay(*record, *display);
    } else if (const auto* busy = std::get_if<Busy>(&event)) {
      if (!busy->busy) ++record->passesEnded;
    } else if (std::holds_alternative<WorkEnded>(event)) {
      record->ended = true;
    }
  };
  return port;
}

namespace {

std::string eventLine(const gadget::Request& r) {
  std::string line;
  size_t shown = 0;
  switch (r.kind) {
    case gadget::RequestKind::SendFeature:
      line = "S ";
      shown = std::min<size_t>(r.data.size(), r.data.size() > 1 && r.data[0] == 0x04 ? 5 : 2);
      break;
    case gadget::RequestKind::GetFeature:
      line = "G ";
      shown = std::min<size_t>(r.data.size(), 1);
      break;
    case gadget::RequestKind::Write:
      line = "W ";
      shown = std::min<size_t>(r.data.size(), 1);
      break;
  }
  line += hexBytes(r.data.data(), shown);
  if (r.result < 0) line += " refused";
  return line;
}

}  // namespace

void PcLoadTest::SetUp() {
  GadgetTest::SetUp();
  emu = std::make_shared<EmuState>(connection);
  resetTrackDecode();
  folder = freshFolder(std::string("pcload-") + testing::UnitTest::GetInstance()->current_test_info()->name());
  auto events = gadgetEvents;
  gadget::setRecordRequests(false);
  gadget::setRequestHook([events](const gadget::Request& r) {
    std::lock_guard<std::mutex> guard(events->lock);
    events->lines.push_back(eventLine(r));
    if (events->onEvent) events->onEvent(events->lines.back(), static_cast<int>(events->lines.size()) - 1);
  });
}

void PcLoadTest::TearDown() {
  if (worker) {
    EXPECT_TRUE(stopWorker()) << "the worker outlived its test";
  }
  gadget::setRequestHook(nullptr);
  emu = std::make_shared<EmuState>(connection);
  removeTree(folder);
  GadgetTest::TearDown();
}

void PcLoadTest::startWorker() {
  served = std::make_shared<EmuState>(connection);
  worker = startEmuWorker(served, recordingPort(record, served));
}

bool PcLoadTest::stopWorker() {
  if (!worker) return true;
  post(quitCommand());
  bool ended = waitForEmuWorker(worker, kWaitLimit);
  if (ended) worker.reset();
  return ended;
}

void PcLoadTest::post(EmuCommand command) { postEmuCommand(worker->queue, std::move(command)); }

void PcLoadTest::open(const std::string& path, bool addSaver) {
  post(openCommand(path, addSaver));
}

void PcLoadTest::step(int delta) {
  post(stepCommand(delta));
}

void PcLoadTest::toggle() { post(toggleCommand()); }

bool PcLoadTest::waitRecord(const std::function<bool(const EmuRecord&)>& done) {
  return waitUntil([&] {
    std::lock_guard<std::mutex> guard(record->lock);
    return done(*record);
  });
}

bool PcLoadTest::waitDisplays(size_t count) {
  return waitRecord([count](const EmuRecord& r) { return r.displays.size() >= count; });
}

EmuDisplay PcLoadTest::display(size_t index) {
  std::lock_guard<std::mutex> guard(record->lock);
  return index < record->displays.size() ? record->displays[index] : EmuDisplay{};
}

size_t PcLoadTest::displayCount() {
  std::lock_guard<std::mutex> guard(record->lock);
  return record->displays.size();
}

namespace {

bool narrates(const std::string& line) {
  auto starts = [&line](const char* text) { return line.rfind(text, 0) == 0; };
  return line == "No disk inserted." || starts("Pass ") || starts("The game saves to ") ||
         (starts("Side ") && (line.find(" inserted: ") != std::string::npos ||
                              line.find(" ejected: ") != std::string::npos));
}

}  // namespace

std::string PcLoadTest::logText() {
  std::string all = fullLog();
  std::string kept;
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\n', start);
    end = end == std::string::npos ? all.size() : end + 1;
    std::string line = all.substr(start, end - start);
    if (!narrates(line.substr(0, line.find('\n')))) kept += line;
    start = end;
  }
  return kept;
}

std::string PcLoadTest::fullLog() {
  std::lock_guard<std::mutex> guard(record->lock);
  return record->log;
}

bool PcLoadTest::waitEvents(const std::function<bool(const std::vector<std::string>&)>& done) {
  return waitUntil([&] {
    std::lock_guard<std::mutex> guard(gadgetEvents->lock);
    return done(gadgetEvents->lines);
  });
}

std::vector<std::string> PcLoadTest::events() {
  std::lock_guard<std::mutex> guard(gadgetEvents->lock);
  return gadgetEvents->lines;
}

int PcLoadTest::countEvents(const std::string& line) {
  std::lock_guard<std::mutex> guard(gadgetEvents->lock);
  return static_cast<int>(std::count(gadgetEvents->lines.begin(), gadgetEvents->lines.end(), line));
}

bool PcLoadTest::waitPassHandled(int refusedChunks) {
  return waitEvents([refusedChunks](const std::vector<std::string>& lines) {
    int refused = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == "W 22 refused") ++refused;
      if (refused == refusedChunks && lines[i] == "G 21") return true;
    }
    return false;
  });
}

bool PcLoadTest::waitConsoleSteps(int steps) {
  return waitUntil([steps] { return gadget::consoleStepsDone() >= steps; });
}

void PcLoadTest::stagePagesFor(const Bytes& newTrack) {
  const uint8_t* buffer = emuBufferBytes(*emu);
  std::vector<uint8_t> answer(33, 0);
  answer[0] = 0x23;
  for (int page = 1; page < 256; ++page) {
    bool differs = false;
    uint8_t bytes[256];
    for (int i = 0; i < 256; ++i) {
      size_t at = static_cast<size_t>(page) * 256 + i - 256;
      bytes[i] = at < newTrack.size() ? newTrack[at] : 0xFF;
      differs = differs || bytes[i] != buffer[page * 256 + i];
    }
    if (!differs) continue;
    std::copy(bytes, bytes + 256, gadget::chip().memory.begin() + page * 256);
    answer[1 + page / 8] |= static_cast<uint8_t>(1 << (page % 8));
  }
  if (stagePage0) answer[1] |= 1;
  gadget::setAnswer(0x23, answer);
}

SideSpec withFileData(SideSpec spec, int file, const Bytes& data) {
  spec.files[file].data = data;
  return spec;
}

Bytes bytesOf(int count, uint8_t first) {
  Bytes b(count);
  for (int i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(first + 7 * i);
  return b;
}

std::string pathOfUnits(const std::string& folder, int units, const std::string& name) {
  // Names stay well under the 255 bytes a file system takes for one.
  constexpr int kPerFolder = 100;  // with its separator
  auto twoByteChars = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\xC3\xA9";
    return text;
  };
  std::string path = folder;
  int left = units - static_cast<int>(folder.size()) - 1 - static_cast<int>(name.size());
  while (left > kPerFolder) {
    path.append("/").append(twoByteChars(kPerFolder - 1));
    left -= kPerFolder;
    std::filesystem::create_directories(pathOf(path));
  }
  return path + "/" + twoByteChars(left) + name;
}
