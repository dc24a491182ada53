// Any bytes as an image file, through every function that reads one.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "disk/image_files.h"
#include "disk/side.h"
#include "disk/track_encode.h"
#include "disk/write_stream.h"

namespace {
const std::string path = "/tmp/lorikeet-fuzz-" + std::to_string(getpid()) + ".A";
void removeInput() { std::remove(path.c_str()); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit(removeInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  checkGdFile(path);
  countSides(path);
  std::vector<TrackSlot> slots;
  ImageKind kind;
  loadImageSides(path, true, slots, kind);
  prepareSaverDisk(path);

  int length = static_cast<int>(size);
  std::vector<uint8_t> area(kWriteTrackSize);
  DiskSide side{};
  std::copy(data, data + std::min<size_t>(size, side.size()), side.begin());
  fdsSideToTrack(area.data(), side.data(), kTrackAreaSize);
  gdSideToTrack(area.data(), data, kWriteTrackSize, length);
  int used = binToTrack(data, length, area.data());
  std::vector<uint8_t> withLeadIn(kLeadInBytes, 0);
  withLeadIn.insert(withLeadIn.end(), area.begin(), area.begin() + used);
  trackToWriteStream(withLeadIn.data(), static_cast<int>(withLeadIn.size()));
  rawToWriteStream(length, data);
  return 0;
}
