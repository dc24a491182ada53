// The drive's reports: a read delivers the current side's flux symbols in
// chunks, a write turns MFM cells back into the side's bits.

#include <algorithm>
#include <cstdio>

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
// starts another read or write on the same connection after this one got or
// wrote a whole side. After a read that failed, the user retries the side.
void sideDone(State& s) { s.turnAtNextStart = s.autoTurn; }

// What the user does at "Read next" or "Insert next disk.": the next side,
// or, after the disk's last side, no side at all until the next connection.
void turnIfAsked(State& s) {
  if (!s.turnAtNextStart) return;
  s.turnAtNextStart = false;
  if (s.disk.current + 1 < static_cast<int>(s.disk.sides.size())) {
    ++s.disk.current;
  } else {
    s.pastLastSide = true;
  }
}

void prepareRead(State& s) {
  std::vector<uint8_t> symbols;
  std::vector<uint32_t> cellsAfter;
  // This read's own faults change a copy of the side, never the disk.
  ++s.readsStarted;
  DiskSideTrack faulty;
  bool faulted = false;
  for (const State::ReadFault& fault : s.readFaults) {
    if (fault.read != s.readsStarted) continue;
    if (!faulted) faulty = current(s);
    faulted = true;
    if (!fault.fdsSide.empty()) faulty = encodeSide(fault.fdsSide.data(), s.disk.options.sideBytes);
    if (fault.block >= 0) damageChecksum(faulty, fault.block);
  }
  const DiskSideTrack& track = faulted ? faulty : current(s);
  fluxOfSide(track, symbols, cellsAfter);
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
  // The host has the side once it fetched the byte that holds the end of the
  // side's last block, whether or not it reads on to the disk's end. A read
  // changed by faults counts as a failed one: the user would try it again.
  size_t dataEndBit = 0;
  decodeSide(current(s), &dataEndBit);
  s.readWholeSide = 0;
  if (dataEndBit > 0 && !faulted && s.flippedSymbols.empty() && s.droppedSymbols.empty()) {
    auto end = std::lower_bound(s.readCellsAfter.begin(), s.readCellsAfter.end(), 2 * dataEndBit);
    s.readWholeSide = std::min<size_t>(end - s.readCellsAfter.begin() + 1, s.readPacked.size());
  }
}

// In folder mode the side written so far goes to the disk file now: a write
// may end without any further report that would say so.
void keepWrittenSide(State& s) {
  s.writeUnsaved = false;
  if (s.diskFile.empty()) return;
  if (!saveDiskFile(s)) std::fprintf(stderr, "lorikeet: %s\n", s.diskFileError.c_str());
}

}  // namespace

void driveConnectionOpened(State& s) {
  // A write still open is over: a new operation starts here.
  finishDriveOperation(s);
  if (!s.autoTurn) return;
  s.disk.current = 0;
  s.turnAtNextStart = false;
  s.pastLastSide = false;
}

void finishDriveOperation(State& s) {
  if (s.driveMode == State::DriveMode::Writing) {
    if (s.writeUnsaved) keepWrittenSide(s);
    if (s.writeChanged) sideDone(s);
  }
  s.driveMode = State::DriveMode::Idle;
  s.writeChanged = false;
  s.writeUnsaved = false;
}

int driveStart(State& s, uint8_t* data, size_t length, std::string& error) {
  finishDriveOperation(s);
  if (!reloadDiskFileIfChanged(s)) {
    error = s.diskFileError;
    return -1;
  }
  bool write = length > 1 && data[1] == 1;
  // A read right after a write reads back the side written (a verify); the
  // turn the write asked for waits for the operation after it.
  if (write || !s.lastStartWasWrite) turnIfAsked(s);
  s.lastStartWasWrite = write;
  if (!s.disk.inserted || s.disk.sides.empty() || s.pastLastSide) {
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
  if (s.readWholeSide > 0 && s.readPosition >= s.readWholeSide) sideDone(s);
  // The disk ended: this shorter chunk is the last.
  if (n < kChunkBytes) s.driveMode = State::DriveMode::Idle;
  return static_cast<int>(n + 2);
}

int driveWriteChunk(State& s, uint8_t* data, size_t length, std::string& error) {
  if (s.driveMode != State::DriveMode::Writing) {
    error = "The drive is not writing.";
    return -1;
  }
  if (length < 1 + kWriteReportBytes) {
    error = "The report is malformed.";
    return -1;
  }
  std::vector<uint8_t>& bits = current(s).bits;
  if (s.writeBit >= bits.size()) {
    // The disk ended under the head; the gadget refuses whatever comes after.
    finishDriveOperation(s);
    error = "The end of the disk was reached.";
    return -1;
  }
  // Cells in pairs, clock then data; a transition (0) in the data cell is a 1.
  // Cells past the disk's end are lost.
  bool gapOnly = true;
  size_t cells = static_cast<size_t>(kWriteReportBytes) * 8;
  for (size_t cell = 1; cell < cells && s.writeBit < bits.size(); cell += 2) {
    bool one = ((data[1 + cell / 8] >> (cell % 8)) & 1) == 0;
    bits[s.writeBit++] = one ? 1 : 0;
    gapOnly = gapOnly && !one;
  }
  paceTo(s, 2 * s.writeBit);
  if (!gapOnly) {
    s.writeChanged = true;
    s.writeUnsaved = true;
  }
  // Gap after data, or the disk's end: what was written is kept now.
  if (s.writeUnsaved && (gapOnly || s.writeBit == bits.size())) keepWrittenSide(s);
  return static_cast<int>(length);
}

}  // namespace gadget
