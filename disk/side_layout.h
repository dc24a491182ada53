#pragma once
// A side's file table and the layouts that are not the usual one: files
// beyond the count that block 2 announces (hidden files), a count larger than
// the files found, data after the last file, a side shorter than its files.

#include <cstdint>
#include <string>
#include <vector>

#include "disk/disk_info.h"
#include "disk/side_scan.h"

struct SideFile {
  int number = 0;        // its place on the side, from 0
  uint8_t id = 0;        // the file header's id byte
  std::string name;      // eight characters, unprintable ones as '?', trailing spaces cut
  uint16_t address = 0;  // where it loads
  int size = 0;          // its data bytes
  uint8_t kind = 0;      // 0 PRG, 1 CHR, 2 NT
  bool hidden = false;   // beyond the count block 2 announces
  std::vector<uint8_t> header;  // the header block, 16 bytes
  std::vector<uint8_t> data;    // the data, without its block code; short when the side ends inside it
};

enum class LayoutProblem { HiddenFiles, CountTooLarge, DataAfterFiles, SideTooShort };

struct SideLayout {
  DiskInfo info;
  std::vector<uint8_t> infoBlock;  // block 1 as found
  int announced = -1;              // block 2's count; -1 when there is no block 2
  std::vector<SideFile> files;
  std::vector<uint8_t> trailing;   // the bytes after the last file, up to the last that is not zero
  int trailingAt = -1;             // where the first of them that is not zero lies in the side
  std::vector<LayoutProblem> problems;
  std::vector<std::string> problemTexts;  // a sentence for each problem
};

// A side kept as bytes: blocks back to back from its start, each followed by
// checksumBytes (0 for FDS, 2 for Game Doctor and QD); length is what the
// file holds of the side, so a side the file cuts short is seen as such.
SideLayout layoutOfSideBytes(const uint8_t* side, int length, int checksumBytes);

// A read's blocks. dataAfterFiles: the read found a block start after the last
// file that did not read as one.
SideLayout layoutOfBlocks(const std::vector<SideBlock>& blocks, bool dataAfterFiles);

// What an FDS or Game Doctor file of a read with these problems keeps, and
// that BIN or RAW keeps everything; empty without problems.
std::string keptByFormats(const SideLayout& layout);

// The problem's name in JSON: "hiddenFiles", "countTooLarge", "dataAfterFiles", "sideTooShort".
const char* layoutProblemName(LayoutProblem problem);
