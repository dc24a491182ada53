// The drive's reports: a read delivers the current side's flux symbols in
// chunks, a write turns MFM cells back into the side's bits.

#include <algorithm>

#include "gadget/gadget_state.h"

namespace gadget {
namespace {

constexpr int kChunkBytes = 254;
constexpr uint32_t kBitsPerSecond = 96400;
constexpr int kWriteReportBytes = 255;

DiskSideTrack& current(State& s) { return s.disk.sides[s.disk.current]; }

// Waits until the head has passed this many cells since the start.
void paceTo(State& s, uint64_t cells) {
  if (!s.drivePaced) return;
  uint64_t due = s.driveStartMicros + cells * 1000000 / (2 * kBitsPerSecond);
  uint64_t now = nowMicros();
  if (due > now) advanceMicros(due - now);
}

// The helper turns the disk only when the next side is asked for: the tool
// starts another read or write on the same connection.
void turnAfterEnd(State& s) { s.turnAtNextStart = s.autoTurn; }

void prepareRead(State& s) {
  std::vector<uint8_t> symbols;
  std::vector<uint32_t> cellsAfter;
  fluxOfSide(current(s), symbols, cellsAfter);
  for (const auto& [index, symbol] : s.flippedSymbols)
    if (index >= 0 && static_cast<size_t>(index) < symbols.size()) symbols[index] = symbol;
  std::vector<int> drops = s.droppedSymbols;
  std::sort(drops.rbegin(), drops.rend());
  for (int index : drops) {
    if (index < 0 || static_cast<size_t>(index) >= symbols.size()) continue;
    symbols.erase(symbols.begin() + index);
    cellsAfter.erase(cellsAfter.begin() + index);
  }
  // Four symbols a byte, the first in bits 7-6.
  s.readPacked.assign((symbols.size() + 3) / 4, 0);
  s.readCellsAfter.assign(s.readPacked.size(), 0);
  for (size_t i = 0; i < symbols.size(); ++i) {
    s.readPacked[i / 4] |= static_cast<uint8_t>((symbols[i] & 3) << (6 - 2 * (i % 4)));
    s.readCellsAfter[i / 4] = cellsAfter[i];
  }
  s.readPosition = 0;
  s.readSequence = 0;
}

}  // namespace

void driveConnectionOpened(State& s) {
  if (!s.autoTurn) return;
  s.disk.current = 0;
  s.turnAtNextStart = false;
}

void finishDriveOperation(State& s) {
  if (s.driveMode == State::DriveMode::Writing && s.writeChanged) saveDiskFile(s);
  s.driveMode = State::DriveMode::Idle;
  s.writeChanged = false;
}

int driveStart(State& s, uint8_t* data, size_t length, std::string& error) {
  finishDriveOperation(s);
  reloadDiskFileIfChanged(s);
  bool write = length > 1 && data[1] == 1;
  if (s.turnAtNextStart && !s.disk.sides.empty())
    s.disk.current = (s.disk.current + 1) % static_cast<int>(s.disk.sides.size());
  s.turnAtNextStart = false;
  if (!s.disk.inserted || s.disk.sides.empty()) {
    error = "There is no disk in the drive.";
    return -1;
  }
  if (write && s.disk.options.writeProtected) {
    error = "The disk is write-protected.";
    return -1;
  }
  s.driveStartMicros = nowMicros();
  if (write) {
    s.driveMode = State::DriveMode::Writing;
    s.writeBit = 0;
    current(s).blockStarts.clear();
  } else {
    s.driveMode = State::DriveMode::Reading;
    prepareRead(s);
  }
  return static_cast<int>(length);
}

int driveReadChunk(State& s, uint8_t* data, size_t length, std::string& error) {
  if (s.driveMode != State::DriveMode::Reading) {
    error = "The drive is not reading.";
    return -1;
  }
  size_t room = length >= 2 ? std::min<size_t>(kChunkBytes, length - 2) : 0;
  size_t n = std::min(room, s.readPacked.size() - s.readPosition);
  data[1] = s.readSequence++;
  std::copy_n(s.readPacked.begin() + s.readPosition, n, data + 2);
  s.readPosition += n;
  if (n > 0) paceTo(s, s.readCellsAfter[s.readPosition - 1]);
  if (n < kChunkBytes) {
    // The disk ended: this shorter chunk is the last.
    s.driveMode = State::DriveMode::Idle;
    turnAfterEnd(s);
  }
  return static_cast<int>(n + 2);
}

int driveWriteChunk(State& s, uint8_t* data, size_t length, std::string& error) {
  if (s.driveMode != State::DriveMode::Writing) {
    error = "The drive is not writing.";
    return -1;
  }
  std::vector<uint8_t>& bits = current(s).bits;
  size_t cells = static_cast<size_t>(kWriteReportBytes) * 8;
  if (length < 1 + kWriteReportBytes || s.writeBit + cells / 2 > bits.size()) {
    // The disk ends here; the gadget refuses whatever comes after.
    finishDriveOperation(s);
    turnAfterEnd(s);
    error = "The end of the disk was reached.";
    return -1;
  }
  // Cells in pairs, clock then data; a transition (0) in the data cell is a 1.
  for (size_t cell = 1; cell < cells; cell += 2) {
    bool transition = ((data[1 + cell / 8] >> (cell % 8)) & 1) == 0;
    bits[s.writeBit++] = transition ? 1 : 0;
  }
  s.writeChanged = true;
  paceTo(s, 2 * s.writeBit);
  return static_cast<int>(length);
}

}  // namespace gadget
