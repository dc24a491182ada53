#include "disk/track_encode.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "disk/side.h"

namespace {

// Where the blocks of a side stand in its source form.
struct SourceLayout {
  int diskInfo;    // type-1 block
  int fileCount;   // type-2 block
  int firstFile;   // first type-3 block
  int dataAfterHeader;  // from a type-3 block to its type-4 block
  int fileStep;    // from a type-3 block to the next, less the data size
};

constexpr SourceLayout kFdsLayout{0, 56, 58, 16, 16};
constexpr SourceLayout kGdLayout{3, 61, 65, 18, 20};

// Mark, block, then the checksum over the block and two zeros in their place,
// then the gap zeros up to the end of the area.
void putBlock(uint8_t* area, int capacity, int at, const uint8_t* block, int length) {
  area[at] = 0x80;
  std::memcpy(area + at + 1, block, length);
  int gapEnd = std::min(capacity, at + 1 + length + 2 + kGapBytes);
  std::fill(area + at + 1 + length, area + gapEnd, 0x00);
  uint32_t crc = block_crc(area + at + 1, length + 2);
  area[at + 1 + length] = static_cast<uint8_t>(crc);
  area[at + 2 + length] = static_cast<uint8_t>(crc >> 8);
}

// Where the side's files land in the track, in order. sourceLength bounds
// every read; an FDS side that ends inside a file pair ends the file list
// there, a Game Doctor file that does is refused (false).
bool placeFiles(const uint8_t* source, int sourceLength, int capacity, const SourceLayout& layout, bool gameDoctor,
                std::vector<TrackFilePlace>& places) {
  int pos = 288;
  int src = layout.firstFile;
  while (src < sourceLength && source[src] == kBlockFileHeader) {
    if (gameDoctor && src >= sourceLength - 16) break;
    if (!gameDoctor && src + kFileHeaderLength > sourceLength) break;
    int n = (source[src + 13] | (source[src + 14] << 8)) + 1;
    if (src + layout.dataAfterHeader + n > sourceLength) {
      if (!gameDoctor) break;
      trace("short src buffer?\n");
      return false;
    }
    if (pos + n + 134 > capacity) {
      trace("Out of space (%d bytes short), adjust GAP size?\n", pos + n + 134 - capacity);
      return false;
    }
    TrackFilePlace place;
    place.headerAt = pos;
    place.dataAt = pos + 131;
    place.dataLength = n;
    place.source = src;
    place.sourceData = src + layout.dataAfterHeader;
    place.name.assign(reinterpret_cast<const char*>(source + src + 3), 8);
    places.push_back(place);
    src += layout.fileStep + n;
    pos += n + 246;
  }
  return true;
}

int encodeSide(uint8_t* area, const uint8_t* source, int sourceLength, int capacity,
               const SourceLayout& layout, bool gameDoctor) {
  if (sourceLength < layout.firstFile || capacity < 288) {
    trace("short src buffer?\n");
    return 0;
  }
  // A side that does not encode leaves filler, never what the area held.
  std::fill(area, area + capacity, 0xFF);
  std::vector<TrackFilePlace> places;
  if (!placeFiles(source, sourceLength, capacity, layout, gameDoctor, places)) return 0;
  putBlock(area, capacity, 0, source + layout.diskInfo, kDiskInfoLength);
  putBlock(area, capacity, 171, source + layout.fileCount, kFileCountLength);
  int pos = 288;
  for (const TrackFilePlace& place : places) {
    putBlock(area, capacity, place.headerAt, source + place.source, kFileHeaderLength);
    putBlock(area, capacity, place.dataAt, source + place.sourceData, place.dataLength);
    pos = place.dataAt + place.dataLength + 115;
  }
  // The last gap is cut where the area ends, and so is the length reported.
  return std::min(pos, capacity);
}

std::vector<TrackFilePlace> filesOf(const uint8_t* source, int sourceLength, int capacity, const SourceLayout& layout,
                                    bool gameDoctor) {
  std::vector<TrackFilePlace> places;
  if (sourceLength < layout.firstFile || !placeFiles(source, sourceLength, capacity, layout, gameDoctor, places))
    places.clear();
  return places;
}

}  // namespace

int fdsSideToTrack(uint8_t* area, const uint8_t* side, int capacity) {
  if (!startsSide(side)) {
    trace("Not an FDS file.\n");
    return 0;
  }
  return encodeSide(area, side, kDiskSideSize, capacity, kFdsLayout, false);
}

int gdSideToTrack(uint8_t* area, const uint8_t* data, int capacity, int dataLength) {
  if (!isGameDoctorHead(data, dataLength)) {
    trace("Not GD format.\n");
    return 0;
  }
  return encodeSide(area, data, dataLength, capacity, kGdLayout, true);
}

std::vector<TrackFilePlace> fdsTrackFiles(const uint8_t* side, int capacity) {
  if (!startsSide(side)) return {};
  return filesOf(side, kDiskSideSize, capacity, kFdsLayout, false);
}

std::vector<TrackFilePlace> gdTrackFiles(const uint8_t* data, int capacity, int dataLength) {
  if (!isGameDoctorHead(data, dataLength)) return {};
  return filesOf(data, dataLength, capacity, kGdLayout, true);
}

int binToTrack(const uint8_t* data, int length, uint8_t* area) {
  std::fill(area, area + kWriteTrackSize, 0xFF);
  // The start must lie wholly in the first half of the file.
  const uint8_t* end = data + std::max(0, length / 2);
  const uint8_t* found = std::search(data, end, binStartBytes, binStartBytes + 16);
  if (found == end) return 0;
  int start = static_cast<int>(found - data);
  int count = std::min(length - start, kWriteTrackSize);
  std::memcpy(area, found, count);
  return count;
}
