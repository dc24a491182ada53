// The RAM adapter port: the console behind it, its load and save requests,
// the passes it reads and the pages a game writes.

#include <algorithm>
#include <cstring>

#include "gadget/gadget_state.h"

namespace gadget {
namespace {

constexpr int kChunkBytes = 256;
constexpr uint32_t kBitsPerSecond = 96400;
constexpr uint32_t kSavedBytes = 65536;  // flash pages 0-255, one page-map bit each
constexpr size_t kTrackOffset = 256;     // where the stream starts in the tool's buffer

ConsoleStep* currentStep(Console& c) { return c.step < c.script.size() ? &c.script[c.step] : nullptr; }

bool isLoadStep(const ConsoleStep* step) {
  return step && (step->action == ConsoleAction::Boot || step->action == ConsoleAction::AskSide);
}

void beginStep(State& s);

void stepDone(State& s) {
  Console& c = s.console;
  ++c.stepsDone;
  ++c.step;
  beginStep(s);
}

// The game writes the file's blocks where they passed in the stream: whole
// flash pages of what was streamed with the new blocks in them.
bool writeFile(State& s, const ConsoleStep& step) {
  Console& c = s.console;
  const StreamReader& r = c.seen;
  if (r.filesRead == 0) {
    c.error = "the console has read no side with files";
    return false;
  }
  int file = step.file < 0 ? r.filesRead - 1 : step.file;
  if (file >= r.filesRead) {
    c.error = "the side read last has no such file";
    return false;
  }
  const StreamBlock& data = r.blocks[3 + 2 * file];
  if (data.markBit % 8 != 7) {
    c.error = "the file's blocks do not lie on byte boundaries";
    return false;
  }
  size_t mark = data.markBit / 8;
  std::vector<uint8_t> block(data.length + 2, 0);
  for (int i = 0; i < data.length; ++i) block[i] = r.bytes[mark + 1 + i];
  if (step.data.empty()) {
    if (data.length > 1) ++block[1];
  } else if (static_cast<int>(step.data.size()) == data.length - 1) {
    std::copy(step.data.begin(), step.data.end(), block.begin() + 1);
  } else {
    c.error = "the new data is not as long as the file";
    return false;
  }
  uint16_t crc = blockChecksum(block.data(), data.length);
  block[data.length] = static_cast<uint8_t>(crc);
  block[data.length + 1] = static_cast<uint8_t>(crc >> 8);
  size_t first = kTrackOffset + mark + 1;
  size_t end = first + block.size();
  if (end > kSavedBytes) {
    c.error = "the file lies past the pages the gadget keeps";
    return false;
  }
  for (size_t page = first / 256; page <= (end - 1) / 256; ++page) {
    uint8_t bytes[256];
    for (size_t i = 0; i < 256; ++i) {
      size_t at = page * 256 + i;
      size_t streamed = at - kTrackOffset;
      if (at >= first && at < end) {
        bytes[i] = block[at - first];
      } else if (at >= kTrackOffset && streamed < r.bytes.size()) {
        bytes[i] = r.bytes[streamed];
      } else {
        bytes[i] = 0xFF;
      }
    }
    std::memcpy(s.chip.memory.data() + page * 256, bytes, 256);
    if (s.chip.changed) s.chip.changed(static_cast<uint32_t>(page * 256), 256);
    c.pageMap[page / 8] |= static_cast<uint8_t>(1 << (page % 8));
  }
  return true;
}

void beginStep(State& s) {
  Console& c = s.console;
  c.wantsLoad = false;
  c.sawEject = false;
  ConsoleStep* step = currentStep(c);
  if (!step) return;
  switch (step->action) {
    case ConsoleAction::Boot:
    case ConsoleAction::AskSide:
      c.wantsLoad = true;
      break;
    case ConsoleAction::Save:
      if (writeFile(s, *step)) c.saveRequest = true;
      break;
    case ConsoleAction::EjectInsert:
      break;
  }
}

bool satisfies(const ConsoleStep& step, const StreamReader& r) {
  if (r.status != StreamReader::Status::Complete) return false;
  if (step.action == ConsoleAction::Boot) return true;
  return sideDiskNumber(r.side) == step.side / 2 && sideSideNumber(r.side) == step.side % 2;
}

// The adapter has read what it wanted, or the disk ended: the next chunk is refused.
void endPass(State& s) {
  Console& c = s.console;
  c.passOver = true;
  c.seen = c.reader;
  c.seenChunks = c.passChunks;
  if (c.reader.status == StreamReader::Status::Complete) ++c.passes;
  ConsoleStep* step = currentStep(c);
  if (isLoadStep(step) && satisfies(*step, c.reader)) stepDone(s);
}

void abandonPass(Console& c) {
  c.passActive = false;
  c.passOver = false;
}

void paceChunk(State& s) {
  Console& c = s.console;
  uint64_t bits = static_cast<uint64_t>(c.passChunks) * kChunkBytes * 8;
  uint64_t due = c.passStartMicros + bits * 1000000 / kBitsPerSecond;
  uint64_t now = nowMicros();
  if (due > now) advanceMicros(due - now);
}

}  // namespace

int setInserted(State& s, uint8_t* data, size_t length, std::string& error) {
  if (length < 2) {
    error = "The report is malformed.";
    return -1;
  }
  Console& c = s.console;
  s.inserted = data[1] != 0;
  // Whatever the tool says, the disk under the adapter may have changed.
  abandonPass(c);
  ConsoleStep* step = currentStep(c);
  if (step && step->action == ConsoleAction::EjectInsert) {
    if (!s.inserted) c.sawEject = true;
    if (s.inserted && c.sawEject) stepDone(s);
  } else if (isLoadStep(step) && s.inserted) {
    c.wantsLoad = true;
  }
  return static_cast<int>(length);
}

int emulationState(State& s, uint8_t* data, size_t, std::string&) {
  const Console& c = s.console;
  uint8_t state = s.config.boardRevision >= 2 ? 0x80 : 0x00;
  if (s.inserted && c.wantsLoad && !c.passActive) state |= 0x01;
  if (c.saveRequest) state |= 0x02;
  data[1] = state;
  return 2;
}

int adapterChunk(State& s, uint8_t* data, size_t length, std::string& error) {
  Console& c = s.console;
  if (length < 1 + kChunkBytes) {
    error = "The report is malformed.";
    return -1;
  }
  if (c.passActive && c.passOver) {
    abandonPass(c);
    error = "The RAM adapter has stopped reading.";
    return -1;
  }
  if (!c.passActive) {
    if (!s.inserted || !c.wantsLoad) {
      error = "The RAM adapter is not reading.";
      return -1;
    }
    c.wantsLoad = false;
    c.passActive = true;
    c.passOver = false;
    c.passChunks = 0;
    c.passStartMicros = nowMicros();
    startStream(c.reader);
  }
  feedStream(c.reader, data + 1, kChunkBytes);
  ++c.passChunks;
  paceChunk(s);
  if (c.reader.status != StreamReader::Status::Reading || c.passChunks >= kAdapterDiskChunks) endPass(s);
  return static_cast<int>(length);
}

int pageMap(State& s, uint8_t* data, size_t, std::string&) {
  Console& c = s.console;
  std::memcpy(data + 1, c.pageMap, sizeof c.pageMap);
  std::memset(c.pageMap, 0, sizeof c.pageMap);
  bool wasSaving = c.saveRequest;
  c.saveRequest = false;
  ConsoleStep* step = currentStep(c);
  if (wasSaving && step && step->action == ConsoleAction::Save) stepDone(s);
  return 1 + static_cast<int>(sizeof c.pageMap);
}

void setConsoleScript(const std::vector<ConsoleStep>& steps) {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  State& s = state();
  Console& c = s.console;
  c.script = steps;
  c.step = 0;
  c.stepsDone = 0;
  c.error.clear();
  beginStep(s);
}

int consoleStepsDone() {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  return state().console.stepsDone;
}

int consolePasses() {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  return state().console.passes;
}

std::vector<uint8_t> consoleSeenSide() {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  return state().console.seen.side;
}

bool consoleSeenWhole() {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  return state().console.seen.status == StreamReader::Status::Complete;
}

int consoleSeenChunks() {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  return state().console.seenChunks;
}

std::string consoleError() {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  return state().console.error;
}

std::vector<int> consoleMarkedPages() {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  std::vector<int> pages;
  for (int i = 0; i < 256; ++i)
    if (state().console.pageMap[i / 8] & (1 << (i % 8))) pages.push_back(i);
  return pages;
}

}  // namespace gadget
