#include "disk/qd_image.h"

#include <algorithm>
#include <cstring>

#include "disk/side.h"
#include "disk/side_blocks.h"

namespace {

// The file count block's type byte in a QD side: after the disk
// information block and its checksum.
constexpr int kQdFileCountAt = kDiskInfoLength + 2;

bool qdSideAt(const uint8_t* data, int length, long at) {
  return at + kQdFileCountAt < length && startsSide(data + at) && data[at + kQdFileCountAt] == kBlockFileCount;
}

}  // namespace

bool isQdImage(const uint8_t* data, int length) { return qdSideAt(data, length, 0); }

int countQdSides(const uint8_t* data, int length) {
  int count = 0;
  for (long at = 0; count < kMaxQdSides && qdSideAt(data, length, at); at += kQdSideSize) ++count;
  return count;
}

void makeChecksum(const uint8_t* block, int length, uint8_t checksum[2]) {
  // The register over the block and two zeros in the checksum's place.
  std::vector<uint8_t> bytes(block, block + length);
  bytes.resize(length + 2, 0);
  uint32_t crc = block_crc(bytes.data(), length + 2);
  checksum[0] = static_cast<uint8_t>(crc);
  checksum[1] = static_cast<uint8_t>(crc >> 8);
}

bool checksumFits(const uint8_t* blockAndChecksum, int length) {
  return (block_crc(blockAndChecksum, length + 2) & 0xFFFF) == 0;
}

bool qdSideFromFds(const uint8_t* fds, uint8_t* qd, std::string& error) {
  SideBlocks side = findSideBlocks(fds, kDiskSideSize, 0, 0);
  if (side.blocks.empty()) {
    error = "it holds no disk information block";
    return false;
  }
  const int needed = blockBytes(side) + 2 * static_cast<int>(side.blocks.size());
  if (needed > kQdSideSize) {
    error = "its blocks and their checksums need " + std::to_string(needed) + " bytes, more than a QD side's " +
            std::to_string(kQdSideSize);
    return false;
  }
  std::fill(qd, qd + kQdSideSize, 0);
  int out = 0;
  for (const BlockPlace& block : side.blocks) {
    std::memcpy(qd + out, fds + block.at, block.length);
    makeChecksum(fds + block.at, block.length, qd + out + block.length);
    out += block.length + 2;
  }
  return true;
}

bool fdsSideFromQd(const uint8_t* qd, uint8_t* fds, QdSideLoss& loss, std::string& error) {
  loss = {};
  SideBlocks side = findSideBlocks(qd, kQdSideSize, 0, 2);
  if (side.blocks.empty()) {
    error = "it holds no disk information block";
    return false;
  }
  std::fill(fds, fds + kDiskSideSize, 0);
  int out = 0;
  for (size_t i = 0; i < side.blocks.size(); ++i) {
    const BlockPlace& block = side.blocks[i];
    if (!checksumFits(qd + block.at, block.length)) loss.badChecksums.push_back(static_cast<int>(i));
    int room = std::clamp(kDiskSideSize - out, 0, block.length);
    std::memcpy(fds + out, qd + block.at, room);
    out += block.length;
  }
  if (out > kDiskSideSize) loss.blockBytes = out;
  loss.dataAfterBlocks = dataAfter(qd, side.end, kQdSideSize);
  return true;
}

std::vector<uint8_t> qdSideOfRead(const std::vector<SideBlock>& blocks, bool& fits) {
  std::vector<uint8_t> out;
  for (const SideBlock& block : blocks) {
    if (block.state != BlockState::Good) break;
    out.insert(out.end(), block.bytes.begin(), block.bytes.end());
    out.insert(out.end(), block.checksum, block.checksum + 2);
  }
  fits = out.size() <= kQdSideSize;
  out.resize(kQdSideSize, 0);
  return out;
}

bool qdFileToFds(const std::vector<uint8_t>& qd, std::vector<uint8_t>& fds) {
  const int length = static_cast<int>(qd.size());
  const int count = countQdSides(qd.data(), length);
  fds.assign(static_cast<size_t>(count) * kDiskSideSize, 0);
  std::vector<uint8_t> side(kQdSideSize);
  for (int i = 0; i < count; ++i) {
    // A file that ends inside its last side reads as zeros there.
    const size_t at = static_cast<size_t>(i) * kQdSideSize;
    std::fill(side.begin(), side.end(), 0);
    std::memcpy(side.data(), qd.data() + at, std::min<size_t>(kQdSideSize, qd.size() - at));
    QdSideLoss loss;
    std::string error;
    fdsSideFromQd(side.data(), fds.data() + static_cast<size_t>(i) * kDiskSideSize, loss, error);
  }
  return count > 0;
}
