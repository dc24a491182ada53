// The gadget's reports: one small handler per report ID.

#include <algorithm>
#include <array>
#include <cstring>

#include "gadget/gadget_state.h"

namespace gadget {
namespace {

constexpr uint8_t kCurrentFirmware = 0x80;
constexpr uint64_t kFirmwareWaitUs = 10000;
constexpr size_t kLongestAnswer = 513;  // report 0x08: the ID and 256 entries

uint8_t firmware(const State& s) { return s.config.identity.release & 0xFF; }

// Bytes clocked in per read report: 63 in a transfer of the basic set (its
// reports are 64 bytes long), 255 in one the full set's command opened.
size_t readCapacity(const State& s, size_t length) {
  size_t most = s.fullTransfer ? 255 : 63;
  return std::min(length > 0 ? length - 1 : 0, most);
}

int clockIn(State& s, uint8_t* data, size_t length, bool deselect) {
  size_t n = readCapacity(s, length);
  size_t fromPreRead = std::min(n, s.preRead.size());
  std::copy_n(s.preRead.begin(), fromPreRead, data + 1);
  s.preRead.erase(s.preRead.begin(), s.preRead.begin() + fromPreRead);
  for (size_t i = fromPreRead; i < n; ++i) data[1 + i] = chipExchange(s.chip, 0x00, nowMicros());
  if (deselect) {
    s.preRead.clear();
    chipDeselect(s.chip, nowMicros());
  }
  return static_cast<int>(n + 1);
}

int spiReadMore(State& s, uint8_t* data, size_t length, std::string&) {
  return clockIn(s, data, length, false);
}

int spiReadLast(State& s, uint8_t* data, size_t length, std::string&) {
  return clockIn(s, data, length, true);
}

// A new transfer: whatever an earlier command read ahead is dropped with it.
void selectChip(State& s, bool fullTransfer) {
  s.preRead.clear();
  s.fullTransfer = fullTransfer;
  chipSelect(s.chip, nowMicros());
}

int spiWrite(State& s, uint8_t* data, size_t length, std::string& error) {
  size_t n = length > 1 ? data[1] : 0;
  if (length < 4 || n > 60 || length < n + 4) {
    error = "The report is malformed.";
    return -1;
  }
  if (data[2]) selectChip(s, false);
  for (size_t i = 0; i < n; ++i) chipExchange(s.chip, data[4 + i], nowMicros());
  if (!data[3]) chipDeselect(s.chip, nowMicros());
  return static_cast<int>(length);
}

// The full set: the firmware runs a whole command and reads the first answer ahead.
int spiCommand(State& s, uint8_t* data, size_t length, std::string& error) {
  size_t c = length > 1 ? data[1] : 0;
  if (length < 4 || c > 5 || length < c + 4) {
    error = "The report is malformed.";
    return -1;
  }
  s.preRead.clear();
  if (c == 0) {
    chipDeselect(s.chip, nowMicros());
    return static_cast<int>(length);
  }
  selectChip(s, true);
  for (size_t i = 0; i < c; ++i) chipExchange(s.chip, data[4 + i], nowMicros());
  for (size_t i = 0; i < data[2]; ++i) s.preRead.push_back(chipExchange(s.chip, 0x00, nowMicros()));
  return static_cast<int>(length);
}

void runCommand(State& s, const uint8_t* bytes, size_t count) {
  selectChip(s, false);
  for (size_t i = 0; i < count; ++i) chipExchange(s.chip, bytes[i], nowMicros());
  chipDeselect(s.chip, nowMicros());
}

void writeEnable(State& s) {
  const uint8_t we = 0x06;
  runCommand(s, &we, 1);
}

int spiPage(State& s, uint8_t* data, size_t length, std::string& error) {
  int n = chipAddressBytes(s.chip);
  if (length < static_cast<size_t>(2 + n + 256)) {
    error = "The report is malformed.";
    return -1;
  }
  waitChipIdle(s, kFirmwareWaitUs);
  writeEnable(s);
  runCommand(s, data + 1, 1 + n + 256);
  return static_cast<int>(length);
}

int erase(State& s, uint8_t* data, size_t length, std::string& error) {
  if (length < 4) {
    error = "The report is malformed.";
    return -1;
  }
  uint32_t address = static_cast<uint32_t>(data[1] | (data[2] << 8)) * 4096;
  int n = chipAddressBytes(s.chip);
  uint8_t command[5] = {data[3]};
  for (int i = 0; i < n; ++i) command[1 + i] = static_cast<uint8_t>(address >> (8 * (n - 1 - i)));
  waitChipIdle(s, kFirmwareWaitUs);
  writeEnable(s);
  runCommand(s, command, 1 + n);
  return static_cast<int>(length);
}

int ramUpload(State& s, uint8_t* data, size_t length, std::string& error) {
  if (length < 4) {
    error = "The report is malformed.";
    return -1;
  }
  uint16_t offset = static_cast<uint16_t>(data[2] | (data[3] << 8));
  size_t n = data[1];
  if (n == 0) {
    s.ramSize = offset;
    if (offset == 0) announceBoot(s);
    return static_cast<int>(length);
  }
  if (n > 60 || (n & 1) || length < n + 4 || offset + n > s.ram.size()) {
    error = "The report is malformed.";
    return -1;
  }
  std::memcpy(s.ram.data() + offset, data + 4, n);
  if (offset + n >= s.ramSize) announceBoot(s);
  return static_cast<int>(length);
}

// The directory's numbers go out most significant byte first, at most 256 a
// report, as many as fit.
int headerList(State& s, uint8_t* data, size_t length, size_t first) {
  std::vector<uint16_t> listed = listedHeaders(s);
  size_t entries = std::min<size_t>(256, length > 0 ? (length - 1) / 2 : 0);
  size_t count = listed.size() > first ? std::min(entries, listed.size() - first) : 0;
  for (size_t i = 0; i < count; ++i) {
    data[1 + 2 * i] = static_cast<uint8_t>(listed[first + i] >> 8);
    data[2 + 2 * i] = static_cast<uint8_t>(listed[first + i]);
  }
  return static_cast<int>(1 + 2 * count);
}

int headerListFirst(State& s, uint8_t* data, size_t length, std::string&) {
  return headerList(s, data, length, 0);
}

// Only a flash of more than 16 MB has room for more than 256 games.
int headerListRest(State& s, uint8_t* data, size_t length, std::string&) {
  if (s.chip.model.size <= (16u << 20) && !s.directoryOverridden) return 1;
  return headerList(s, data, length, 256);
}

struct ReportHandler {
  uint8_t id;
  RequestKind kind;
  int (*handle)(State& s, uint8_t* data, size_t length, std::string& error);
  uint8_t sinceFirmware;  // the basic set answers with any firmware
};

const ReportHandler handlers[] = {
    {0x01, RequestKind::GetFeature, spiReadMore, 0},
    {0x02, RequestKind::GetFeature, spiReadLast, 0},
    {0x03, RequestKind::SendFeature, spiWrite, 0},
    {0x04, RequestKind::SendFeature, spiCommand, kCurrentFirmware},
    {0x05, RequestKind::SendFeature, spiPage, kCurrentFirmware},
    {0x06, RequestKind::SendFeature, erase, kCurrentFirmware},
    {0x07, RequestKind::SendFeature, ramUpload, kCurrentFirmware},
    {0x08, RequestKind::GetFeature, headerListFirst, kCurrentFirmware},
    {0x09, RequestKind::GetFeature, headerListRest, kCurrentFirmware},
    {0x10, RequestKind::SendFeature, driveStart, kCurrentFirmware},
    {0x11, RequestKind::GetFeature, driveReadChunk, kCurrentFirmware},
    {0x12, RequestKind::Write, driveWriteChunk, kCurrentFirmware},
    {0x20, RequestKind::SendFeature, setInserted, kCurrentFirmware},
    {0x21, RequestKind::GetFeature, emulationState, 16},
    {0x22, RequestKind::Write, adapterChunk, kCurrentFirmware},
    {0x23, RequestKind::GetFeature, pageMap, kCurrentFirmware},
    {0xF1, RequestKind::SendFeature, installFirmware, 0},
};

}  // namespace

void waitChipIdle(State& s, uint64_t limitUs) {
  uint64_t start = nowMicros();
  while (chipBusy(s.chip, nowMicros()) && nowMicros() - start < limitUs) {
    uint64_t remaining = s.chip.stuckBusy ? limitUs : s.chip.busyUntil - nowMicros();
    advanceMicros(std::min(remaining, limitUs));
  }
}

namespace {

int dispatch(State& s, RequestKind kind, uint8_t* data, size_t length, std::string& error) {
  for (const ReportHandler& h : handlers) {
    if (h.id != data[0] || h.kind != kind) continue;
    if (firmware(s) < h.sinceFirmware) break;
    return h.handle(s, data, length, error);
  }
  error = "The device does not know this report.";
  return -1;
}

}  // namespace

int handleReport(State& s, RequestKind kind, uint8_t* data, size_t length, std::string& error) {
  uint8_t id = data[0];
  // Anything but more stream data ends a write.
  if (s.driveMode == State::DriveMode::Writing && !(kind == RequestKind::Write && id == 0x12))
    finishDriveOperation(s);
  if (kind == RequestKind::GetFeature) {
    auto answer = s.answers.find(id);
    if (answer != s.answers.end()) {
      size_t n = std::min(answer->second.size(), length);
      std::copy_n(answer->second.begin(), n, data);
      return static_cast<int>(n);
    }
    // The answer is made whole; a host buffer shorter than it keeps its start.
    std::array<uint8_t, kLongestAnswer> answerBytes{};
    answerBytes[0] = id;
    int n = dispatch(s, kind, answerBytes.data(), std::min(length, answerBytes.size()), error);
    if (n <= 0) return n;
    size_t kept = std::min(static_cast<size_t>(n), length);
    std::copy_n(answerBytes.begin(), kept, data);
    return static_cast<int>(kept);
  }
  if (kind == RequestKind::Write) {
    auto scripted = s.writeResults.find(id);
    if (scripted != s.writeResults.end()) return scripted->second;
  }
  return dispatch(s, kind, data, length, error);
}

}  // namespace gadget
