#pragma once
// An image file's sides as the file keeps them, before any encoding: an FDS
// file (with or without its header), a QD file, or a Game Doctor set (the
// file of its first side, the sides after it and its save side). What the
// inspection and the comparison of dumps read.

#include <cstdint>
#include <string>
#include <vector>

#include "disk/disk_info.h"

struct ImageSide {
  std::vector<uint8_t> bytes;  // from the side's first block on
  int checksumBytes = 0;       // after each block: 0 in FDS, 2 in Game Doctor and QD
  std::string file;            // the file it came from
};

struct ImageSides {
  std::string form;  // "FDS", "QD" or "Game Doctor"
  std::vector<ImageSide> sides;
};

// False with a reason that names the path when the file cannot be read or
// holds no side.
bool readImageSides(const std::string& path, ImageSides& image, std::string& error);

// The information block of the image's first side; valid false when there is none.
DiskInfo firstSideInfo(const std::string& path);
