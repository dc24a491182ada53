// Writes a few valid inputs for the fuzz targets to start from: image files
// and the flux symbols of a side, so the fuzzers begin deep in the formats.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "disk/image_files.h"
#include "disk/side.h"
#include "disk/track_decode.h"
#include "disk/track_encode.h"

namespace fs = std::filesystem;

namespace {

void save(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  fs::path root = argv[1];
  for (const char* target : {"image_files", "block_decode", "symbols_to_bin"})
    fs::create_directories(root / target);

  // The saver side is a valid Game Doctor side of nine files; its FDS form
  // drops the head and the checksum slots.
  resetSaverImage();
  std::vector<uint8_t> gd(saverImage, saverImage + kSaverImageSize);
  std::vector<uint8_t> fds;
  fds.insert(fds.end(), gd.begin() + 3, gd.begin() + 59);
  fds.insert(fds.end(), gd.begin() + 61, gd.begin() + 63);
  for (size_t at = 65; at + 18 < gd.size();) {
    size_t size = gd[at + 13] | (gd[at + 14] << 8);
    fds.insert(fds.end(), gd.begin() + at, gd.begin() + at + 16);
    fds.insert(fds.end(), gd.begin() + at + 18, gd.begin() + at + 18 + size + 1);
    at += 20 + size + 1;
  }
  save(root / "image_files" / "side.gd", gd);
  std::vector<uint8_t> fdsFileBytes{'F', 'D', 'S', 0x1A, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  fdsFileBytes.insert(fdsFileBytes.end(), fds.begin(), fds.end());
  save(root / "image_files" / "side.fds", fdsFileBytes);

  std::vector<uint8_t> slot(kTrackSlotSize, 0);
  gdSideToTrack(slot.data() + kSlotHeaderSize, gd.data(), kTrackAreaSize, static_cast<int>(gd.size()));
  trackToSymbols(slot.data());
  // The side's symbols up to just after its data: the rest is fill.
  std::vector<uint8_t> symbols(symbolBuffer(), symbolBuffer() + 140000);
  save(root / "block_decode" / "side.sym", symbols);
  save(root / "symbols_to_bin" / "side.sym", symbols);
  return 0;
}
