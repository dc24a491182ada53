// Writes a few valid inputs for the fuzz targets to start from: image files
// and the flux symbols of sides, so the fuzzers begin deep in the formats.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "disk/image_files.h"
#include "disk/read_analysis.h"
#include "disk/side.h"
#include "disk/track_decode.h"
#include "disk/track_encode.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

void save(const fs::path& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The saver side, a valid Game Doctor side of nine files, in FDS form: without
// the head and the checksum slots, padded to a whole side.
Bytes saverAsFds() {
  Bytes gd(saverImage, saverImage + kSaverImageSize);
  Bytes fds;
  fds.insert(fds.end(), gd.begin() + 3, gd.begin() + 59);
  fds.insert(fds.end(), gd.begin() + 61, gd.begin() + 63);
  for (size_t at = 65; at + 18 < gd.size();) {
    size_t size = gd[at + 13] | (gd[at + 14] << 8);
    fds.insert(fds.end(), gd.begin() + at, gd.begin() + at + 16);
    fds.insert(fds.end(), gd.begin() + at + 18, gd.begin() + at + 18 + size + 1);
    at += 20 + size + 1;
  }
  fds.resize(kDiskSideSize, 0);
  return fds;
}

// An FDS side with files of the given sizes full of varied bytes: the saver's
// files are mostly zeros, which give the decoders little to tell apart.
Bytes variedSide(const std::vector<int>& sizes, uint8_t sideNumber) {
  Bytes side(kDiskSideSize, 0);
  const char info[] = "\x01*NINTENDO-HVC*\x01" "FUZ";
  std::copy(info, info + 19, side.begin());
  side[21] = sideNumber;
  size_t at = kDiskInfoLength;
  side[at++] = kBlockFileCount;
  side[at++] = static_cast<uint8_t>(sizes.size());
  uint32_t state = 12345;
  for (size_t file = 0; file < sizes.size(); ++file) {
    uint8_t* header = side.data() + at;
    header[0] = kBlockFileHeader;
    header[1] = header[2] = static_cast<uint8_t>(file);
    std::fill(header + 3, header + 11, 'F');
    header[12] = 0x60;
    header[13] = static_cast<uint8_t>(sizes[file] - 1);
    header[14] = static_cast<uint8_t>((sizes[file] - 1) >> 8);
    header[15] = static_cast<uint8_t>(file % 3);
    at += kFileHeaderLength;
    side[at++] = kBlockFileData;
    for (int k = 0; k < sizes[file] - 1; ++k) {
      state = state * 1103515245u + 12345u;
      side[at++] = static_cast<uint8_t>(state >> 16);
    }
  }
  return side;
}

// A side's flux symbols as a drive reads them: the lead-in, the blocks, and
// a gap's worth of symbols after the last one, which is as much of the
// following fill as the readers look at.
Bytes symbolsOf(const Bytes& fdsSide) {
  std::vector<uint8_t> slot(kTrackSlotSize, 0);
  fdsSideToTrack(slot.data() + kSlotHeaderSize, fdsSide.data(), kTrackAreaSize);
  trackToSymbols(slot.data());
  const uint8_t* s = symbolBuffer();
  // 0xFF fill reads as symbols 0 like the gaps; the data ends at the last other symbol.
  int last = kSlotSymbols - 1;
  while (last > 0 && (s[last] == 0 || s[last] == 3)) --last;
  int end = std::min(kSlotSymbols, last + 1 + 1100);
  return Bytes(s, s + end);
}

Bytes fdsFileOf(const std::vector<Bytes>& sides) {
  Bytes file(fdsFileHeader, fdsFileHeader + 16);
  file[4] = static_cast<uint8_t>(sides.size());
  for (const Bytes& side : sides) file.insert(file.end(), side.begin(), side.end());
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  fs::path root = argv[1];
  // Seeds of an earlier version must not linger.
  for (const char* target : {"image_files", "block_decode", "symbols_to_bin"}) {
    fs::remove_all(root / target);
    fs::create_directories(root / target);
  }

  Bytes saverGd(saverImage, saverImage + kSaverImageSize);
  Bytes saver = saverAsFds();
  Bytes varied = variedSide({64, 300, 1200}, 1);
  Bytes small = variedSide({16, 1, 200, 40, 500}, 0);

  // Image files: a Game Doctor side, and FDS files of one and two whole sides
  // (with and without the file header), so the fuzzer starts from lengths
  // that reach every side.
  fs::path images = root / "image_files";
  save(images / "side.gd", saverGd);
  save(images / "one_side.fds", fdsFileOf({saver}));
  save(images / "two_sides.fds", fdsFileOf({saver, varied}));
  Bytes bare = saver;
  bare.insert(bare.end(), varied.begin(), varied.end());
  save(images / "two_sides_bare.fds", bare);

  // Reads: the symbols of sides for the decoders, and the same reads as a
  // RAW file (four symbols a byte, the first in bits 1-0) and a BIN image for
  // the converters that take those. The saver's read is long, 89,000 symbols
  // mostly of zero data, and would slow the read analysis five times over
  // without reaching more of it; only the block decoder starts from it.
  struct Read {
    const char* name;
    const Bytes& side;
    bool forAnalysis;
  } reads[] = {{"saver", saver, false}, {"varied", varied, true}, {"small", small, true}};
  for (const Read& read : reads) {
    std::string name = read.name;
    Bytes symbols = symbolsOf(read.side);
    save(root / "block_decode" / (name + ".sym"), symbols);
    if (read.forAnalysis) save(root / "symbols_to_bin" / (name + ".sym"), symbols);
    Bytes raw((symbols.size() + 3) / 4, 0);
    for (size_t i = 0; i < symbols.size(); ++i)
      raw[i / 4] |= static_cast<uint8_t>((symbols[i] & 3) << (2 * (i % 4)));
    save(images / (name + ".raw"), raw);
    // The analysis marks gaps in the symbols it is given.
    Bytes bin;
    int length = 0;
    symbolsToBin(symbols.data(), static_cast<int>(symbols.size()), bin, length);
    bin.resize(length);
    save(images / (name + ".bin"), bin);
  }
  return 0;
}
