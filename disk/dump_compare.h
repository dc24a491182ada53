#pragma once
// Two dumps compared side by side, in whatever forms they are kept: which
// sides are equal, which fields of the information blocks differ, and file
// by file what is equal, what differs and what only one of them holds.

#include <string>
#include <vector>

#include "disk/side_layout.h"

enum class FileState { Equal, Different, OnlyInA, OnlyInB };

struct FileComparison {
  int number = 0;
  std::string name;        // as A names it, else as B does
  FileState state = FileState::Equal;
  bool sameHeader = true;  // name, id, address and size agree
  int firstDifference = -1;  // the first differing offset in the data
  int differingBytes = 0;    // data bytes that differ, and those only one has
};

struct SideComparison {
  bool equal = true;
  bool onlyInA = false, onlyInB = false;
  std::vector<std::string> infoFields;  // the information blocks' differing fields, by name
  bool countDiffers = false;            // block 2's counts
  bool trailingDiffers = false;         // the data after the last file
  std::vector<FileComparison> files;
};

struct DumpComparison {
  std::vector<SideComparison> sides;
  std::string verdict;  // the last line
};

DumpComparison compareDumps(const std::vector<SideLayout>& a, const std::vector<SideLayout>& b);

// "JSON name" of a file state: "equal", "different", "onlyInA", "onlyInB".
const char* fileStateName(FileState state);
