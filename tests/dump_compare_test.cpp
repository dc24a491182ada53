// Two dumps compared: pairs that differ in one file's byte, in a hidden
// file, in the rewrite count, in the game.

#include <gtest/gtest.h>

#include "disk/dump_compare.h"
#include "side_builder.h"

namespace {

SideLayout layoutOf(const Bytes& fds) { return layoutOfSideBytes(fds.data(), static_cast<int>(fds.size()), 0); }

// Layouts keep the order of the sides, so index 0 here is sides[0] in the comparison. Tests change
// raw bytes first and parse afterwards.
std::vector<SideLayout> dumpOf(const std::vector<Bytes>& sides) {
  std::vector<SideLayout> layouts;
  for (const Bytes& side : sides) layouts.push_back(layoutOf(side));
  return layouts;
}

// Side A and side B of a two-sided game; the file of side B at 58 + 17 + 40.
std::vector<Bytes> twoSides() {
  SideSpec b = sideWithFiles({40, 300}, 1);
  // The second file gets a name of its own so that a verdict can be checked for naming it.
  b.files[1].name = "SAVE";
  return {fdsSide(sideWithFiles({100, 50})), fdsSide(b)};
}

// Each dump is built and parsed separately, so equality has to come from the contents.
TEST(CompareTest, TheSameDumpIsEqual) {
  const DumpComparison same = compareDumps(dumpOf(twoSides()), dumpOf(twoSides()));
  ASSERT_EQ(same.sides.size(), 2u);
  EXPECT_TRUE(same.sides[0].equal);
  EXPECT_TRUE(same.sides[1].equal);
  EXPECT_EQ(same.verdict, "Same game data");
}

TEST(CompareTest, OneByteOfAFileTheGameWrites) {
  std::vector<Bytes> changed = twoSides();
  // Offset of the first data byte of SAVE. The information and file count blocks take 56 + 2 = 58
  // bytes, the first file 16 for its header, 1 for the data block's code and 40 of data, then
  // SAVE's own header and code add 17: 58 + 57 + 17 = 132.
  const int saveData = 58 + 17 + 40 + 16 + 1;
  changed[1][saveData + 7] ^= 0xFF;
  // Bytes 139 and 141 now differ, which are 7 and 9 within the file: the first difference is at 7
  // and two bytes differ, with the equal byte between them not counted.
  changed[1][saveData + 9] ^= 0x01;
  const DumpComparison result = compareDumps(dumpOf(twoSides()), dumpOf(changed));
  EXPECT_TRUE(result.sides[0].equal);
  ASSERT_FALSE(result.sides[1].equal);
  EXPECT_TRUE(result.sides[1].infoFields.empty());
  ASSERT_EQ(result.sides[1].files.size(), 2u);
  EXPECT_EQ(result.sides[1].files[0].state, FileState::Equal);
  const FileComparison& save = result.sides[1].files[1];
  EXPECT_EQ(save.state, FileState::Different);
  EXPECT_TRUE(save.sameHeader);
  EXPECT_EQ(save.firstDifference, 7);
  EXPECT_EQ(save.differingBytes, 2);
  EXPECT_EQ(result.verdict, "Same game data; only SAVE differ");
}

TEST(CompareTest, AHiddenFileOnlyOneDumpHolds) {
  SideSpec spec = sideWithFiles({10, 20});
  SideSpec hidden = spec;
  // The count block still says 2 while three files follow, which is what makes the third one
  // hidden. Both dumps announce the same number, so countDiffers stays false and only the file
  // list shows the difference.
  hidden.announcedFiles = 2;
  hidden.files.push_back(FileSpec{"SECRET", 0, 0x7000, Bytes(33, 0x42)});
  const DumpComparison result = compareDumps(dumpOf({fdsSide(spec)}), dumpOf({fdsSide(hidden)}));
  ASSERT_EQ(result.sides.size(), 1u);
  EXPECT_FALSE(result.sides[0].equal);
  EXPECT_FALSE(result.sides[0].countDiffers);
  ASSERT_EQ(result.sides[0].files.size(), 3u);
  EXPECT_EQ(result.sides[0].files[2].state, FileState::OnlyInB);
  EXPECT_EQ(result.sides[0].files[2].name, "SECRET");
  EXPECT_EQ(result.verdict, "Same game code, different data");
  // Swapping the arguments must swap the state too, since A and B follow argument order.
  const DumpComparison reverse = compareDumps(dumpOf({fdsSide(hidden)}), dumpOf({fdsSide(spec)}));
  EXPECT_EQ(reverse.sides[0].files[2].state, FileState::OnlyInA);
}

TEST(CompareTest, TheRewriteCountIsAnInformationBlockField) {
  std::vector<Bytes> rewritten = twoSides();
  // Byte 52 lies inside the 56-byte information block, so no file is touched and the verdict can
  // still be the same game data.
  rewritten[0][52] = 0x03;
  const DumpComparison result = compareDumps(dumpOf(twoSides()), dumpOf(rewritten));
  EXPECT_FALSE(result.sides[0].equal);
  EXPECT_EQ(result.sides[0].infoFields, std::vector<std::string>{"rewrite count"});
  EXPECT_TRUE(result.sides[1].equal);
  EXPECT_EQ(result.verdict, "Same game data; only the information blocks differ");
}

TEST(CompareTest, OtherGamesAndOtherShapes) {
  std::vector<Bytes> other = twoSides();
  // Byte 16 belongs to the game's code in the information block. It decides the verdict by itself,
  // although every file is still equal.
  other[0][16] = 'X';
  EXPECT_EQ(compareDumps(dumpOf(twoSides()), dumpOf(other)).verdict, "Different games");
  // The result covers the longer dump: the side without a partner is kept and marked, not dropped.
  const DumpComparison oneSide = compareDumps(dumpOf(twoSides()), dumpOf({twoSides()[0]}));
  ASSERT_EQ(oneSide.sides.size(), 2u);
  EXPECT_TRUE(oneSide.sides[1].onlyInA);
  EXPECT_EQ(oneSide.verdict, "Same game code, different data");
  // A file whose header changed is no file a game writes.
  std::vector<Bytes> moved = twoSides();
  // The load address starts 11 bytes into the file header, which follows the 58 bytes of the first
  // two blocks. The data is unchanged, yet the file counts as different, and unlike the SAVE case
  // the verdict no longer says the game data is the same.
  moved[0][58 + 11] = 0x12;  // file 0's load address
  const DumpComparison header = compareDumps(dumpOf(twoSides()), dumpOf(moved));
  EXPECT_EQ(header.sides[0].files[0].state, FileState::Different);
  EXPECT_FALSE(header.sides[0].files[0].sameHeader);
  EXPECT_EQ(header.verdict, "Same game code, different data");
}

}  // namespace
