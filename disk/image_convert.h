#pragma once
// An image converted from one file form to another: FDS with or without its
// 16-byte header, QD, and Game Doctor (a file per side). The conversion goes
// block by block and says what the new form cannot carry; a form that cannot
// hold a side at all refuses the conversion.

#include <cstdint>
#include <string>
#include <vector>

#include "disk/image_sides.h"

struct ConvertedFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

// The files of image in the form to, named after outPath (a Game Doctor
// set's letters replace its last character). notes get what the form cannot
// carry; false with the reason when a side does not fit the form.
bool convertImage(const ImageSides& image, ImageForm to, const std::string& outPath,
                  std::vector<ConvertedFile>& files, std::vector<std::string>& notes, std::string& error);
