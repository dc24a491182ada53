// Any bytes as an image file, through every function that reads one. The
// file stays in memory: its path lies in a folder that does not exist, so the
// loader finds no Game Doctor sibling or companion and reads no file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/image_files.h"
#include "disk/side.h"
#include "disk/track_encode.h"
#include "disk/write_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Kept between runs: a two-sided image needs 140 KB of slots, which the
  // allocator would otherwise map and unmap on every run.
  static std::vector<uint8_t> file;
  static std::vector<TrackSlot> slots;
  static std::vector<uint8_t> area(kWriteTrackSize);
  static std::vector<uint8_t> withLeadIn;
  static DiskSide side;
  file.assign(data, data + size);
  ImageKind kind;
  loadImageData(file, "/nonexistent-lorikeet-fuzz/game.A", true, slots, kind);

  int length = static_cast<int>(size);
  side.fill(0);
  std::copy(data, data + std::min<size_t>(size, side.size()), side.begin());
  fdsSideToTrack(area.data(), side.data(), kTrackAreaSize);
  gdSideToTrack(area.data(), data, kWriteTrackSize, length);
  int used = binToTrack(data, length, area.data());
  withLeadIn.assign(kLeadInBytes, 0);
  withLeadIn.insert(withLeadIn.end(), area.begin(), area.begin() + used);
  trackToWriteStream(withLeadIn.data(), static_cast<int>(withLeadIn.size()));
  rawToWriteStream(length, data);
  return 0;
}
