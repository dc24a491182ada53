// The disk information block decoded field by field from hand-made sides,
// and the unusual layouts flagged in every form a side is kept in.

#include <gtest/gtest.h>

#include <cstring>

#include "disk/disk_info.h"
#include "disk/side_layout.h"
#include "side_builder.h"

namespace {

// Every field set to a value of its own, at the offsets the format gives.
Bytes handMadeInfo() {
  Bytes b(56, 0);
  b[0] = 0x01;
  std::memcpy(b.data() + 1, "*NINTENDO-HVC*", 14);
  b[15] = 0xA4;                           // licensee
  b[16] = 'Z', b[17] = 'E', b[18] = 'L';  // game code
  b[19] = 'E';                            // game type
  b[20] = 2;                              // version
  b[21] = 1;                              // side B
  b[22] = 3;                              // the fourth disk
  b[23] = 1;                              // FSC
  b[25] = 0x0F;                           // boot file
  b[31] = 0x61, b[32] = 0x02, b[33] = 0x21;  // Showa 61: 1986-02-21
  b[34] = 0x49;                              // country
  b[44] = 0x02, b[45] = 0x11, b[46] = 0x30;  // Heisei 2: 1990-11-30
  b[49] = 0x12, b[50] = 0x34;                // writer serial
  b[52] = 0x15;                              // rewrite count 15, in BCD
  b[53] = 1;                                 // actual side B
  b[54] = 0xFF;                              // blue
  return b;
}

TEST(DiskInfoTest, EveryFieldOfAHandMadeBlock) {
  const Bytes block = handMadeInfo();
  const DiskInfo info = decodeDiskInfo(block.data(), static_cast<int>(block.size()));
  ASSERT_TRUE(info.valid);
  EXPECT_EQ(info.licensee, 0xA4);
  EXPECT_EQ(licenseeText(info.licensee), "Konami (A4)");
  EXPECT_EQ(info.gameCode, "ZEL");
  EXPECT_EQ(gameTypeText(info.gameType), "event");
  EXPECT_EQ(info.version, 2);
  EXPECT_EQ(sideLetter(info.side), "B");
  EXPECT_EQ(info.diskNumber, 3);
  EXPECT_EQ(diskTypeText(info.diskType), "FSC");
  EXPECT_EQ(info.bootFile, 15);
  EXPECT_EQ(info.manufactured, "1986-02-21");
  EXPECT_EQ(info.country, 0x49);
  EXPECT_EQ(info.rewritten, "1990-11-30");
  EXPECT_EQ(info.rewriteCount, 15);
  EXPECT_EQ(info.writerSerial, 0x1234);
  EXPECT_EQ(sideLetter(info.actualSide), "B");
  EXPECT_EQ(colourText(info.colour), "blue");
  EXPECT_EQ(diskInfoLine(info), "ZEL version 2, disk 4 side B, Konami (A4), made 1986-02-21");
}

TEST(DiskInfoTest, WhatIsNoInformationBlock) {
  Bytes block = handMadeInfo();
  EXPECT_FALSE(decodeDiskInfo(block.data(), 55).valid) << "cut short";
  block[5] = 'X';
  EXPECT_FALSE(decodeDiskInfo(block.data(), 56).valid) << "another text";
  block = handMadeInfo();
  block[0] = 0x02;
  EXPECT_FALSE(decodeDiskInfo(block.data(), 56).valid) << "another block";
  EXPECT_EQ(diskInfoLine(DiskInfo{}), "no disk information block");
}

TEST(DiskInfoTest, BcdDates) {
  struct Case {
    uint8_t bytes[3];
    const char* iso;
  } cases[] = {
      {{0x61, 0x02, 0x21}, "1986-02-21"},  // Showa 61
      {{0x63, 0x12, 0x31}, "1988-12-31"},  // Showa 63
      {{0x58, 0x01, 0x01}, "1983-01-01"},  // the first year read as Showa
      {{0x01, 0x07, 0x04}, "1989-07-04"},  // Heisei 1
      {{0x15, 0x09, 0x30}, "2003-09-30"},  // Heisei 15
      {{0x00, 0x00, 0x00}, ""},            // no date
      {{0xFF, 0xFF, 0xFF}, ""},
      {{0x61, 0x13, 0x01}, ""},            // no thirteenth month
      {{0x61, 0x02, 0x32}, ""},            // no 32nd day
      {{0x6A, 0x02, 0x01}, ""},            // not BCD
  };
  for (const Case& c : cases) EXPECT_EQ(bcdDate(c.bytes), c.iso) << std::hex << int(c.bytes[0]) << int(c.bytes[1]);
}

TEST(DiskInfoTest, LicenseesWellKnownOrUnknown) {
  EXPECT_EQ(licenseeText(0x01), "Nintendo (01)");
  EXPECT_EQ(licenseeText(0xAF), "Namco (AF)");
  EXPECT_EQ(licenseeName(0x3F), nullptr);
  EXPECT_EQ(licenseeText(0x3F), "unknown (3F)");
  Bytes block = handMadeInfo();
  block[52] = 0x9A;  // not a BCD count
  EXPECT_EQ(decodeDiskInfo(block.data(), 56).rewriteCount, -1);
}

// The forms a side is kept in: FDS (blocks back to back), Game Doctor (a
// head, then each block and two checksum bytes), QD (each block and its two
// checksum bytes, 65,536 bytes a side).
enum class Form { Fds, GameDoctor, Qd };

SideLayout layoutIn(Form form, const SideSpec& spec, int cutTo = -1, int poke = -1) {
  Bytes side;
  int checksumBytes = 0;
  if (form == Form::Fds) {
    side = fdsSide(spec);
  } else {
    side = gdSide(spec);
    side.erase(side.begin(), side.begin() + 3);
    checksumBytes = 2;
    if (form == Form::Qd) side.resize(65536, 0);
  }
  if (poke >= 0) {
    if (static_cast<int>(side.size()) <= poke) side.resize(poke + 1, 0);
    side[poke] = 0x5A;
  }
  if (cutTo >= 0) side.resize(cutTo);
  return layoutOfSideBytes(side.data(), static_cast<int>(side.size()), checksumBytes);
}

// The bytes a side of three files of these sizes takes in the form, blocks
// and checksums, up to the end of its last file.
int usedBytes(Form form, const std::vector<int>& sizes) {
  const int cs = form == Form::Fds ? 0 : 2;
  int used = 56 + cs + 2 + cs;
  for (int size : sizes) used += 16 + cs + 1 + size + cs;
  return used;
}

TEST(SideLayoutTest, TheUsualLayoutHasNoProblems) {
  for (Form form : {Form::Fds, Form::GameDoctor, Form::Qd}) {
    const SideLayout layout = layoutIn(form, sideWithFiles({100, 200, 3}, 1, 2));
    EXPECT_TRUE(layout.problems.empty()) << (layout.problemTexts.empty() ? "" : layout.problemTexts[0]);
    EXPECT_EQ(layout.announced, 3);
    ASSERT_EQ(layout.files.size(), 3u);
    const SideFile& file = layout.files[1];
    EXPECT_EQ(file.number, 1);
    EXPECT_EQ(file.id, 1);
    EXPECT_EQ(file.name, "FILE1");
    EXPECT_EQ(file.address, 0x6100);
    EXPECT_EQ(file.size, 200);
    EXPECT_EQ(file.kind, 1);
    EXPECT_FALSE(file.hidden);
    EXPECT_EQ(file.data.size(), 200u);
    EXPECT_EQ(layout.info.side, 1);
    EXPECT_EQ(layout.info.diskNumber, 2);
  }
}

TEST(SideLayoutTest, UnusualLayoutsInEveryForm) {
  const std::vector<int> sizes{100, 200, 30};
  struct Case {
    const char* what;
    int announced;  // -1: the real count
    bool cut;       // the side ends inside the last file
    bool poke;      // a byte that is not zero after the last file
    std::vector<LayoutProblem> problems;
    int hidden;     // files marked hidden
    size_t files;
  } cases[] = {
      {"hidden files", 1, false, false, {LayoutProblem::HiddenFiles}, 2, 3},
      {"a count larger than the files", 5, false, false, {LayoutProblem::CountTooLarge}, 0, 3},
      {"data after the last file", -1, false, true, {LayoutProblem::DataAfterFiles}, 0, 3},
      {"a side shorter than its files", -1, true, false, {LayoutProblem::SideTooShort}, 0, 3},
      {"hidden files and data after them", 2, false, true,
       {LayoutProblem::HiddenFiles, LayoutProblem::DataAfterFiles}, 1, 3},
  };
  for (Form form : {Form::Fds, Form::GameDoctor, Form::Qd}) {
    for (const Case& c : cases) {
      SideSpec spec = sideWithFiles(sizes);
      spec.announcedFiles = c.announced;
      const int end = usedBytes(form, sizes);
      const SideLayout layout = layoutIn(form, spec, c.cut ? end - 10 : -1, c.poke ? end + 40 : -1);
      const std::string label = std::string(c.what) + " in form " + std::to_string(static_cast<int>(form));
      EXPECT_EQ(layout.problems, c.problems) << label;
      EXPECT_EQ(layout.problemTexts.size(), layout.problems.size()) << label;
      ASSERT_EQ(layout.files.size(), c.files) << label;
      int hidden = 0;
      for (const SideFile& file : layout.files) hidden += file.hidden ? 1 : 0;
      EXPECT_EQ(hidden, c.hidden) << label;
      if (c.hidden) {
        EXPECT_TRUE(layout.files.back().hidden) << label;
      }
      if (c.poke) {
        EXPECT_EQ(layout.trailingAt, end + 40) << label;
      }
      if (c.cut) {
        // The last ten bytes cut hold its checksum in the forms that keep one.
        EXPECT_EQ(layout.files.back().data.size(), form == Form::Fds ? 20u : 22u) << label;
      }
      EXPECT_FALSE(keptByFormats(layout).empty()) << label;
    }
  }
}

TEST(SideLayoutTest, ProblemTextsSayWhatWasFound) {
  SideSpec spec = sideWithFiles({10, 10, 10});
  spec.announcedFiles = 1;
  EXPECT_EQ(layoutIn(Form::Fds, spec).problemTexts.at(0), "Hidden files: 2 files beyond the 1 the count announces.");
  spec.announcedFiles = 4;
  EXPECT_EQ(layoutIn(Form::Fds, spec).problemTexts.at(0), "The count announces 4 files, the side holds 3.");
  spec.announcedFiles = -1;
  const int end = usedBytes(Form::Fds, {10, 10, 10});
  EXPECT_EQ(layoutIn(Form::Fds, spec, -1, end + 2).problemTexts.at(0),
            "Data after the last file: 1 byte that is not zero, the first at " + std::to_string(end + 2) + ".");
  EXPECT_EQ(layoutIn(Form::Fds, spec, end - 1).problemTexts.at(0), "The side ends at " + std::to_string(end - 1) +
                                                                        " bytes, inside file 2.");
}

// A read's blocks, as the scan of the drive's flux gives them.
std::vector<SideBlock> readBlocks(const SideSpec& spec) {
  const Bytes side = fdsSide(spec);
  std::vector<SideBlock> blocks;
  auto add = [&](uint8_t type, int at, int length) {
    SideBlock block;
    block.type = type;
    block.length = length;
    block.state = BlockState::Good;
    block.bytes.assign(side.begin() + at, side.begin() + at + length);
    blocks.push_back(block);
  };
  add(1, 0, 56);
  add(2, 56, 2);
  int at = 58;
  for (const FileSpec& file : spec.files) {
    add(3, at, 16);
    add(4, at + 16, 1 + static_cast<int>(file.data.size()));
    at += 17 + static_cast<int>(file.data.size());
  }
  return blocks;
}

TEST(SideLayoutTest, AReadsBlocks) {
  SideSpec spec = sideWithFiles({10, 20, 30});
  EXPECT_TRUE(layoutOfBlocks(readBlocks(spec), false).problems.empty());
  EXPECT_EQ(layoutOfBlocks(readBlocks(spec), true).problems, std::vector{LayoutProblem::DataAfterFiles});
  spec.announcedFiles = 2;
  SideLayout hidden = layoutOfBlocks(readBlocks(spec), false);
  EXPECT_EQ(hidden.problems, std::vector{LayoutProblem::HiddenFiles});
  EXPECT_TRUE(hidden.files.at(2).hidden);
  spec.announcedFiles = 4;
  std::vector<SideBlock> blocks = readBlocks(spec);
  for (int missing = 0; missing < 2; ++missing) {
    SideBlock block;
    block.type = missing == 0 ? 3 : 4;
    block.state = BlockState::Missing;
    blocks.push_back(block);
  }
  EXPECT_EQ(layoutOfBlocks(blocks, false).problems, std::vector{LayoutProblem::CountTooLarge});
  blocks = readBlocks(sideWithFiles({10, 20}));
  blocks.back().state = BlockState::Missing;
  blocks.back().bytes.clear();
  EXPECT_EQ(layoutOfBlocks(blocks, false).problems, std::vector{LayoutProblem::SideTooShort});
}

}  // namespace
