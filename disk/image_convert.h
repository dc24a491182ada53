#pragma once
// An image converted from one file form to another: FDS with or without its
// 16-byte header, QD, and Game Doctor (a file per side). The conversion goes
// block by block and says what the new form cannot carry; a form that cannot
// hold a side at all refuses the conversion.

#include <cstdint>
#include <string>
#include <vector>

enum class ImageForm { Fds, FdsHeaderless, Qd, GameDoctor };

// "FDS", "FDS without header", "QD", "Game Doctor".
const char* imageFormName(ImageForm form);

// One side taken apart: its blocks, and the checksums where the form keeps
// them (QD only).
struct ImageSide {
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<std::vector<uint8_t>> checksums;  // two bytes a block; empty when the form has none
  std::vector<uint8_t> whole;                   // the side as the file holds it, for a copy in the same form
  bool dataAfterBlocks = false;                 // non-zero bytes after the last block
};

struct ImageSides {
  ImageForm form = ImageForm::Fds;
  std::vector<ImageSide> sides;
};

// The sides of the image at path (UTF-8): an FDS or QD file, or a Game
// Doctor side file and the lettered files after it. False with the reason.
bool readImageSides(const std::string& path, ImageSides& image, std::string& error);

struct ConvertedFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

// The files of image in the form to, named after outPath (a Game Doctor
// set's letters replace its last character). notes get what the form cannot
// carry; false with the reason when a side does not fit the form.
bool convertImage(const ImageSides& image, ImageForm to, const std::string& outPath,
                  std::vector<ConvertedFile>& files, std::vector<std::string>& notes, std::string& error);
