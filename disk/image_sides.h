#pragma once
// An image file's sides as the file keeps them, before any encoding: an FDS
// file (with or without its header), a QD file, or a Game Doctor set (the
// file of its first side, the sides after it and its save side). What the
// inspection, the comparison of dumps and the conversion between forms read.

#include <cstdint>
#include <string>
#include <vector>

#include "disk/disk_info.h"

enum class ImageForm { Fds, FdsHeaderless, Qd, GameDoctor };

// "FDS", "FDS without header", "QD", "Game Doctor".
const char* imageFormName(ImageForm form);

struct ImageSide {
  std::vector<uint8_t> bytes;  // from the side's first block on
  int checksumBytes = 0;       // after each block: 0 in FDS, 2 in Game Doctor and QD
  std::string file;            // the file it came from
  std::vector<uint8_t> head;   // a Game Doctor side's head; empty in the other forms
  bool saveSide = false;       // a Game Doctor set's save side, not a side of the game
};

struct ImageSides {
  ImageForm form = ImageForm::Fds;
  std::vector<ImageSide> sides;
  std::vector<std::string> warnings;  // imageDataWarnings of the file
};

// False with a reason that names the path when the file cannot be read or
// holds no side.
bool readImageSides(const std::string& path, ImageSides& image, std::string& error);

// What a file holds short of what its own form says, each in one sentence
// that names the file and what is used instead: an FDS header that counts
// other sides than the file holds, a Game Doctor set with a side's file
// missing before later ones (which are then not used), a QD file whose last
// side is cut short (the rest taken as zeros). Empty for a well-formed
// image. file holds what path holds; the Game Doctor set's other files are
// looked for beside path.
std::vector<std::string> imageDataWarnings(const std::vector<uint8_t>& file, const std::string& path);
// The same for the file at path; empty when it cannot be read.
std::vector<std::string> imageFileWarnings(const std::string& path);

// The information block of the image's first side; valid false when there is none.
DiskInfo firstSideInfo(const std::string& path);
