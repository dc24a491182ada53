// Putting disks into the virtual drive, turning them, and the faults a read
// may meet.

#include "gadget/gadget_state.h"

namespace gadget {

void insertDisk(const std::vector<std::vector<uint8_t>>& fdsSides, const DiskOptions& options) {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  State& s = state();
  s.disk = Disk{};
  s.disk.inserted = true;
  s.disk.options = options;
  // Another disk, its first side up: nothing is asked of the helper yet.
  s.turnAtNextStart = false;
  s.pastLastSide = false;
  std::vector<uint8_t> side(kFdsSideBytes);
  for (const std::vector<uint8_t>& fds : fdsSides) {
    std::fill(side.begin(), side.end(), 0);
    std::copy_n(fds.begin(), std::min<size_t>(fds.size(), side.size()), side.begin());
    s.disk.sides.push_back(encodeSide(side.data(), options.sideBytes));
  }
}

void insertBlankDisk(int sides, const DiskOptions& options) {
  insertDisk(std::vector<std::vector<uint8_t>>(sides, std::vector<uint8_t>(kFdsSideBytes, 0)), options);
}

void ejectDisk() {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  state().disk.inserted = false;
}

bool diskInDrive() { return state().disk.inserted; }
int sideCount() { return static_cast<int>(state().disk.sides.size()); }
int currentSide() { return state().disk.current; }

void selectSide(int side) {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  if (side >= 0 && side < sideCount()) state().disk.current = side;
}

void turnDiskOver() { selectSide(currentSide() ^ 1); }

void changeDisk() {
  int next = (currentSide() / 2 + 1) * 2;
  selectSide(next < sideCount() ? next : 0);
}

DiskSideTrack& sideTrack(int side) { return state().disk.sides.at(side); }

std::vector<uint8_t> sideAsFds(int side) {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  return decodeSide(state().disk.sides.at(side));
}

void flipSymbol(int index, uint8_t symbol) { state().flippedSymbols[index] = symbol; }
void dropSymbol(int index) { state().droppedSymbols.push_back(index); }

void damageBlockChecksum(int side, int block) {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  damageChecksum(state().disk.sides.at(side), block);
}

void damageBlockChecksumOnRead(int block, int nth) {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  state().readFaults.push_back({state().readsStarted + nth, block, {}});
}

void replaceSideOnRead(const std::vector<uint8_t>& fdsSide, int nth) {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  std::vector<uint8_t> side(kFdsSideBytes, 0);
  std::copy_n(fdsSide.begin(), std::min<size_t>(fdsSide.size(), side.size()), side.begin());
  state().readFaults.push_back({state().readsStarted + nth, -1, side});
}

void setDrivePaced(bool paced) { state().drivePaced = paced; }
void setAutoTurn(bool on) { state().autoTurn = on; }

bool keepDiskInFile(const std::string& path, std::string& error) {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  State& s = state();
  s.diskFile = path;
  if (loadDiskFile(s)) return true;
  error = s.diskFileError;
  s.diskFile.clear();
  return false;
}

}  // namespace gadget
