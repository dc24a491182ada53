/*
 * Builds a side's file table and the list of what is unusual about it, from either plain bytes or
 * the blocks of a read. Both paths fill the same SideLayout, take a file's fields from its header
 * block through fileOf, and then call flagCount, which needs the finished file list to compare it
 * with the announced count. addProblem keeps the problem codes and their sentences in step, one
 * text for each code. No state is kept between calls.
 */
#include "disk/side_layout.h"

#include <algorithm>

#include "disk/side.h"

namespace {

std::string printableName(const uint8_t* bytes) {
  std::string name(bytes, bytes + 8);
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  // A name of eight spaces becomes empty: find_last_not_of gives npos, and npos + 1 is 0.
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

SideFile fileOf(const uint8_t* header, int number) {
  SideFile file;
  file.number = number;
  file.header.assign(header, header + kFileHeaderLength);
  file.id = header[2];
  file.name = printableName(header + 3);
  file.address = static_cast<uint16_t>(header[11] | header[12] << 8);
  // Low byte first: 0x00 then 0x80 gives 32,768. The block code in front of the data is not
  // counted.
  file.size = header[13] | header[14] << 8;
  file.kind = header[15];
  return file;
}

void addProblem(SideLayout& layout, LayoutProblem problem, const std::string& text) {
  layout.problems.push_back(problem);
  layout.problemTexts.push_back(text);
}

std::string files(int count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

// The problems every form shares, once the files are known.
void flagCount(SideLayout& layout) {
  const int found = static_cast<int>(layout.files.size());
  // Without a count there is nothing to compare with, so no file is marked hidden.
  if (layout.announced < 0) return;
  if (found > layout.announced) {
    // With 3 announced and files 0 to 4 found, files 3 and 4 are hidden.
    for (SideFile& file : layout.files) file.hidden = file.number >= layout.announced;
    addProblem(layout, LayoutProblem::HiddenFiles,
               "Hidden files: " + files(found - layout.announced) + " beyond the " +
                   std::to_string(layout.announced) + " the count announces.");
  } else if (found < layout.announced) {
    addProblem(layout, LayoutProblem::CountTooLarge,
               "The count announces " + files(layout.announced) + ", the side holds " + std::to_string(found) + ".");
  }
}

}  // namespace

SideLayout layoutOfSideBytes(const uint8_t* side, int length, int checksumBytes) {
  SideLayout layout;
  int at = 0;
  if (length < 1) return layout;
  const int infoLength = std::min(length, kDiskInfoLength);
  layout.infoBlock.assign(side, side + infoLength);
  layout.info = decodeDiskInfo(side, infoLength);
  at = kDiskInfoLength + checksumBytes;
  // Without block 2, announced stays -1, the loop below takes no files, and whatever follows block
  // 1 is treated as data after the files.
  if (at + kFileCountLength <= length && side[at] == kBlockFileCount) {
    layout.announced = side[at + 1];
    at += kFileCountLength + checksumBytes;
  }
  int end = std::min(at, length);  // just past the last whole block
  bool cut = false;
  while (layout.announced >= 0 && at < length && side[at] == kBlockFileHeader) {
    if (at + kFileHeaderLength > length) {
      cut = true;
      break;
    }
    SideFile file = fileOf(side + at, static_cast<int>(layout.files.size()));
    const int dataAt = at + kFileHeaderLength + checksumBytes;
    // A header whose data block is not there ends the files: what follows is
    // data after them, not a file.
    if (dataAt < length && side[dataAt] != kBlockFileData) break;
    // One byte for the block code, then the data. When the side ends before the data block starts,
    // dataEnd is past length as well, so the file is still listed, with empty data.
    const int dataEnd = dataAt + 1 + file.size;
    if (dataEnd > length) {
      cut = true;
      if (dataAt + 1 < length) file.data.assign(side + dataAt + 1, side + length);
      layout.files.push_back(std::move(file));
      end = length;
      break;
    }
    file.data.assign(side + dataAt + 1, side + dataEnd);
    layout.files.push_back(std::move(file));
    at = dataEnd + checksumBytes;
    // The side may end within the checksum bytes after the last file, so end is held to length to
    // keep the search below inside the buffer.
    end = std::min(at, length);
  }
  flagCount(layout);
  if (cut) {
    addProblem(layout, LayoutProblem::SideTooShort,
               "The side ends at " + std::to_string(length) + " bytes, inside file " +
                   std::to_string(layout.files.size() - (layout.files.empty() ? 0 : 1)) + ".");
  }
  const uint8_t* rest = side + end;
  const uint8_t* restEnd = side + length;
  const uint8_t* first = std::find_if(rest, restEnd, [](uint8_t b) { return b != 0; });
  // A cut side is already reported as too short; its remaining bytes belong to the file it ends
  // in, not after it.
  if (first != restEnd && !cut) {
    const uint8_t* last = restEnd;
    while (last[-1] == 0) --last;
    // Zeros before the first non-zero byte are kept, those after the last are not: with end at 100
    // and 0, 0, 5, 0 following, trailing is 0, 0, 5 and trailingAt is 102.
    layout.trailing.assign(rest, last);
    layout.trailingAt = static_cast<int>(first - side);
    const int count = static_cast<int>(std::count_if(first, last, [](uint8_t b) { return b != 0; }));
    addProblem(layout, LayoutProblem::DataAfterFiles,
               "Data after the last file: " + std::to_string(count) + (count == 1 ? " byte that is" : " bytes that are") +
                   " not zero, the first at " +
                   std::to_string(layout.trailingAt) + ".");
  }
  return layout;
}

SideLayout layoutOfBlocks(const std::vector<SideBlock>& blocks, bool dataAfterFiles) {
  SideLayout layout;
  if (!blocks.empty() && blocks[0].state == BlockState::Good) {
    layout.infoBlock = blocks[0].bytes;
    layout.info = decodeDiskInfo(blocks[0].bytes.data(), static_cast<int>(blocks[0].bytes.size()));
  }
  if (blocks.size() > 1 && blocks[1].state == BlockState::Good) layout.announced = blocks[1].bytes[1];
  bool cut = false;
  for (size_t i = 2; i < blocks.size(); i += 2) {
    const SideBlock& header = blocks[i];
    if (header.state != BlockState::Good) continue;
    // The number comes from the block's place in the list, so a header that did not read leaves a
    // gap: with blocks 2 and 6 good and 4 bad, the files are 0 and 2.
    SideFile file = fileOf(header.bytes.data(), static_cast<int>(i - 2) / 2);
    if (i + 1 < blocks.size() && blocks[i + 1].state == BlockState::Good) {
      file.data.assign(blocks[i + 1].bytes.begin() + 1, blocks[i + 1].bytes.end());
    } else {
      // The file stays in the table with the size its header gives, but without data.
      cut = true;
    }
    layout.files.push_back(std::move(file));
  }
  flagCount(layout);
  // A file whose header read and whose data did not: the side ends inside it.
  if (cut)
    addProblem(layout, LayoutProblem::SideTooShort, "The side ends inside a file.");
  if (dataAfterFiles)
    addProblem(layout, LayoutProblem::DataAfterFiles, "Data after the last file: a block that is not a file.");
  return layout;
}

std::string keptByFormats(const SideLayout& layout) {
  if (layout.problems.empty()) return {};
  return "An FDS or Game Doctor file keeps the blocks that read as files, hidden ones too, and nothing after "
         "them; BIN or RAW keeps all of it.";
}

const char* layoutProblemName(LayoutProblem problem) {
  switch (problem) {
    case LayoutProblem::HiddenFiles: return "hiddenFiles";
    case LayoutProblem::CountTooLarge: return "countTooLarge";
    case LayoutProblem::DataAfterFiles: return "dataAfterFiles";
    case LayoutProblem::SideTooShort: return "sideTooShort";
  }
  return "";
}
