#include "disk/side_blocks.h"

#include <algorithm>

#include "disk/side.h"

SideBlocks findSideBlocks(const uint8_t* data, int length, int first, int trailer) {
  SideBlocks side;
  side.end = first;
  auto take = [&](int length, uint8_t type) {
    side.blocks.push_back({side.end, length, type});
    side.end += length + trailer;
  };
  if (first + kDiskInfoLength + trailer + kFileCountLength + trailer > length || !startsSide(data + first))
    return side;
  take(kDiskInfoLength, kBlockDiskInfo);
  if (data[side.end] != kBlockFileCount) return side;
  take(kFileCountLength, kBlockFileCount);
  // Files follow while a header and all of its data are there; the count
  // block's number is not consulted, so files past it come along too.
  while (side.end + kFileHeaderLength + trailer <= length && data[side.end] == kBlockFileHeader) {
    const uint8_t* header = data + side.end;
    int dataLength = (header[13] | (header[14] << 8)) + 1;
    if (side.end + kFileHeaderLength + trailer + dataLength + trailer > length) break;
    take(kFileHeaderLength, kBlockFileHeader);
    take(dataLength, kBlockFileData);
  }
  return side;
}

int blockBytes(const SideBlocks& side) {
  int total = 0;
  for (const BlockPlace& block : side.blocks) total += block.length;
  return total;
}

bool dataAfter(const uint8_t* data, int from, int length) {
  return from < length && std::any_of(data + from, data + length, [](uint8_t b) { return b != 0; });
}
