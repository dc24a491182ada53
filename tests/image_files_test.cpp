// Image files: checksums, recognising and counting, loading into slots, and
// the converters' failures.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "disk/image_files.h"
#include "disk/image_sides.h"
#include "disk/side.h"
#include "disk/track_encode.h"
#include "gadget_fixture.h"
#include "side_builder.h"

namespace {

// Checks the way from image files to encoded tracks. Small sides are built in memory, written to a
// folder of the test's own or passed straight to a converter, and the result is compared with
// trackOf(), which gives the expected track for the same SideSpec. The tests go from block
// checksums through counting and single converters to whole sets loaded into slots, where a saver
// side, if there is one, takes slot 0 and moves the game's sides up by one. Failures are judged by
// the return value together with the trace text.
class ImageFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = freshFolder(testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string at(const std::string& name) { return folder + "/" + name; }
  std::string folder;
};

TEST(BlockCrc, MakesAndChecksEveryBlock) {
  // The two zero bytes at the end hold the place of the checksum, which is made over the block
  // with them included.
  const uint8_t fileCount[4] = {0x02, 0x05, 0, 0};
  uint32_t crc = block_crc(fileCount, 4) & 0xFFFF;
  EXPECT_EQ(crc, 0x68F1u);
  for (const Bytes& block : {Bytes{0x02, 0x05}, Bytes(56, 0x01), Bytes{0x04, 0xFF, 0x00, 0x7E}}) {
    Bytes withCrc = block;
    withCrc.insert(withCrc.end(), {0, 0});
    uint32_t made = block_crc(withCrc.data(), static_cast<int>(withCrc.size()));
    // The checksum is stored low byte first. Running block_crc again over the block with its
    // checksum in place must then give 0, which is how a good block is recognised.
    withCrc[block.size()] = made & 0xFF;
    withCrc[block.size() + 1] = (made >> 8) & 0xFF;
    EXPECT_EQ(block_crc(withCrc.data(), static_cast<int>(withCrc.size())) & 0xFFFF, 0u);
  }
}

TEST_F(ImageFilesTest, CountsSidesAndKinds) {
  SideSpec side = sideWithFiles({10, 20});
  Bytes two = fdsFile({side, side}, true);
  writeFile(at("two.fds"), two);
  writeFile(at("bare.fds"), fdsFile({side, side}, false));
  Bytes broken = two;
  // 16 bytes of file header and 65,500 of the first side come before it, so this spoils the third
  // byte of the second side. Counting stops there and gives 1.
  broken[16 + 65500 + 2] = 'X';  // the second side is not a side
  writeFile(at("broken.fds"), broken);
  // One side more than is counted: 17 in the file give 16.
  writeFile(at("many.fds"), fdsFile(std::vector<SideSpec>(17, side), true));
  writeFile(at("game.A"), gdSide(side));
  writeFile(at("game.B"), gdSide(side));
  writeFile(at("game.S"), gdSide(side));
  // Sixteen files, A to P, of which 15 are counted; the last is left out.
  for (char c = 'A'; c <= 'P'; ++c) writeFile(at(std::string("long.") + c), gdSide(side));
  writeFile(at("tiny.fds"), {'F', 'D'});
  struct Row {
    const char* name;
    int sides;
    ImageKind kind;
  } rows[] = {
      {"two.fds", 2, kKindFds},        {"bare.fds", 2, kKindFds},
      {"broken.fds", 1, kKindFds},     {"many.fds", 16, kKindFds},
      {"game.A", 3, kKindGameDoctorWithSaver}, {"long.A", 15, kKindGameDoctor},
      {"tiny.fds", 0, kKindFds},       {"missing.fds", 0, kKindFds},
  };
  // Kinds are expected even for files with no sides: one too short or missing counts 0 and is
  // still reported as kKindFds.
  for (const Row& row : rows) {
    EXPECT_EQ(countSides(at(row.name)), row.sides) << row.name;
    EXPECT_EQ(checkGdFile(at(row.name)), row.kind) << row.name;
  }
}

TEST_F(ImageFilesTest, ReadsFilesUpToOneMegabyte) {
  std::vector<uint8_t> buffer;
  int length = 0;
  // 1,048,576 is 1024 * 1024, the largest length accepted; one byte more is refused outright, not
  // cut short.
  writeFile(at("max"), Bytes(1048576, 7));
  EXPECT_TRUE(readWholeFile(buffer, at("max"), &length));
  EXPECT_EQ(length, 1048576);
  writeFile(at("over"), Bytes(1048577, 7));
  EXPECT_FALSE(readWholeFile(buffer, at("over"), &length));
  EXPECT_FALSE(readWholeFile(buffer, at("missing"), &length));
}

TEST_F(ImageFilesTest, EncodesSidesIntoTheTrackForm) {
  struct Row {
    const char* name;
    std::vector<int> sizes;
  } rows[] = {{"no files", {}}, {"one empty file", {0}}, {"several", {1, 255, 256, 4096, 7}}};
  for (const Row& row : rows) {
    SideSpec spec = sideWithFiles(row.sizes);
    Bytes fds = fdsSide(spec), gd = gdSide(spec);
    // Longer than the capacity passed to the converters and filled with 0x55, so that a write past
    // kTrackAreaSize shows.
    std::vector<uint8_t> area(kWriteTrackSize, 0x55);
    int used = fdsSideToTrack(area.data(), fds.data(), kTrackAreaSize);
    EXPECT_EQ(Bytes(area.begin(), area.begin() + kTrackAreaSize), trackOf(spec, kTrackAreaSize)) << row.name;
    EXPECT_EQ(area[kTrackAreaSize], 0x55) << row.name;  // nothing past the capacity
    // The same side in Game Doctor form must give the same track and the same used length as its
    // FDS form.
    EXPECT_EQ(gdSideToTrack(area.data(), gd.data(), kTrackAreaSize, static_cast<int>(gd.size())), used);
    EXPECT_EQ(Bytes(area.begin(), area.begin() + kTrackAreaSize), trackOf(spec, kTrackAreaSize)) << row.name;
  }
  SideSpec one = sideWithFiles({0});
  std::vector<uint8_t> area(kTrackAreaSize);
  // The first file's data block starts at 288 and is size + 1 bytes long, and 246 bytes follow up
  // to where a next one would start: 288 + 1 + 246 = 535.
  EXPECT_EQ(fdsSideToTrack(area.data(), fdsSide(one).data(), kTrackAreaSize), 535);
}

TEST_F(ImageFilesTest, ASideThatJustFitsIsEncodedAndOneByteMoreIsNot) {
  // The second file starts at 288 + 30,001 + 246 and needs pos + n + 134 <= capacity,
  // n being its size + 1. A Game Doctor side holds more than an FDS side.
  int lastSize = kTrackAreaSize - 135 - (288 + 30001 + 246);
  Bytes fits = gdSide(sideWithFiles({30000, lastSize}));
  std::vector<uint8_t> area(kTrackAreaSize);
  int length = static_cast<int>(fits.size());
  // The last checksum ends the area; the used length does not count the gap
  // that no longer fits.
  EXPECT_EQ(gdSideToTrack(area.data(), fits.data(), kTrackAreaSize, length), kTrackAreaSize);
  // One byte more makes the sum capacity + 1, hence the "1 bytes short" in the trace.
  Bytes over = gdSide(sideWithFiles({30000, lastSize + 1}));
  length = static_cast<int>(over.size());
  int result = -1;
  EXPECT_EQ(traceOf([&] { result = gdSideToTrack(area.data(), over.data(), kTrackAreaSize, length); }),
            "Out of space (1 bytes short), adjust GAP size?\n");
  EXPECT_EQ(result, 0);
}

TEST_F(ImageFilesTest, ConvertersRefuseWhatTheyCannotTake) {
  std::vector<uint8_t> area(kWriteTrackSize, 0x55);
  Bytes notSide(65500, 0);
  Bytes gd = gdSide(sideWithFiles({100}));
  struct Row {
    const char* what;
    std::function<int()> call;
    const char* trace;
    // Set only where the input is refused at its start. A file cut further on is found short
    // during the conversion, so nothing is claimed about the area then.
    bool areaUntouched;
  } rows[] = {
      {"FDS side without its start", [&] { return fdsSideToTrack(area.data(), notSide.data(), kTrackAreaSize); },
       "Not an FDS file.\n", true},
      {"GD file without its start", [&] { return gdSideToTrack(area.data(), notSide.data(), kTrackAreaSize, 100); },
       "Not GD format.\n", true},
      {"GD file cut inside a file", [&] { return gdSideToTrack(area.data(), gd.data(), kTrackAreaSize, static_cast<int>(gd.size()) - 5); },
       "short src buffer?\n", false},
      {"GD file cut inside its first blocks", [&] { return gdSideToTrack(area.data(), gd.data(), kTrackAreaSize, 40); },
       "short src buffer?\n", false},
  };
  for (const Row& row : rows) {
    // Starts at -1 so that the 0 of a failure has to come from the call.
    int result = -1;
    EXPECT_EQ(traceOf([&] { result = row.call(); }), row.trace) << row.what;
    EXPECT_EQ(result, 0) << row.what;
    if (row.areaUntouched) {
      EXPECT_EQ(area[0], 0x55) << row.what;
    }
  }
}

TEST_F(ImageFilesTest, AnFdsSideEndsItsFileListAtTheSideEnd) {
  // A file header whose data would run past the 65,500 bytes ends the list.
  SideSpec spec = sideWithFiles({100});
  Bytes side = fdsSide(spec);
  // The first free byte after the only file: 56 + 2 bytes for the two opening blocks, 16 for the
  // file's header, and 1 + 100 for its data, which makes 175.
  size_t next = 58 + 16 + 101;
  side[next] = 0x03;
  // Both size bytes are 0xFF, so the header claims 65,535 bytes, more than the whole side holds.
  side[next + 13] = 0xFF;
  side[next + 14] = 0xFF;
  std::vector<uint8_t> area(kTrackAreaSize);
  // 635, the length for the 100-byte file alone: the false header adds nothing and is not an
  // error.
  EXPECT_EQ(fdsSideToTrack(area.data(), side.data(), kTrackAreaSize), 288 + 101 + 246);
}

TEST_F(ImageFilesTest, BinFilesGiveTheTrackFromTheirStart) {
  std::vector<uint8_t> area(kWriteTrackSize);
  struct Row {
    // The expected length is what follows the start, up to a limit: 80,000 - 1,000 = 79,000 is cut
    // to 70,352, while 20,000 - 1,000 gives 19,000 in full. A start at 9,984 is still found; one
    // byte later it is not, and the result is 0.
    int length, start, expected;
  } rows[] = {{80000, 1000, 70352}, {20000, 1000, 19000}, {20000, 9984, 10016}, {20000, 9985, 0}};
  for (const Row& row : rows) {
    Bytes file(row.length, 0x11);
    std::copy(binStartBytes, binStartBytes + 16, file.begin() + row.start);
    EXPECT_EQ(binToTrack(file.data(), row.length, area.data()), row.expected) << row.start;
    if (row.expected) {
      EXPECT_EQ(area[1], 0x01);
    }
    if (row.expected < kWriteTrackSize) {
      // The vector began as zeros, so 0xFF here means the call fills what the file leaves free,
      // even when it finds no start.
      EXPECT_EQ(area[kWriteTrackSize - 1], 0xFF);
    }
  }
}

TEST_F(ImageFilesTest, LoadsGameDoctorSetsWithAndWithoutSaverSide) {
  SideSpec a = sideWithFiles({10}, 0), b = sideWithFiles({20}, 1);
  // A name that can be looked for later, when the saver side is named after the game.
  a.game = "ABCD";
  writeFile(at("GAME.A"), gdSide(a));
  writeFile(at("GAME.B"), gdSide(b));
  std::string path = at("GAME.A");
  std::vector<TrackSlot> slots;
  ImageKind kind;

  // Without a save file on disk and without asking for the saver, the slots hold just the two
  // sides, A in slot 0 and B in slot 1.
  EXPECT_EQ(loadImageSides(path, false, slots, kind), 2);
  EXPECT_EQ(kind, kKindGameDoctor);
  EXPECT_EQ(Bytes(slots[1].track, slots[1].track + kTrackAreaSize), trackOf(b, kTrackAreaSize));
  EXPECT_EQ(slots[0].header[0], 0xFF);

  // Now the built-in saver is asked for. It goes into slot 0, so side A is looked for in slot 1
  // below.
  traceOf([&] { EXPECT_EQ(loadImageSides(path, true, slots, kind), 3); });
  EXPECT_EQ(kind, kKindGameDoctorWithSaver);
  const Bytes first = gdSide(a);
  const Bytes named = saverImageNamedFor(first.data(), static_cast<int>(first.size()));
  // The game's name stands in the saver side twice, at 19 and at 8299, and both places have to be
  // replaced.
  EXPECT_EQ(std::string(named.begin() + 19, named.begin() + 23), "ABCD");
  EXPECT_EQ(std::string(named.begin() + 8299, named.begin() + 8303), "ABCD");
  // The built-in side stays as shipped for the next game.
  EXPECT_NE(std::string(saverImage + 19, saverImage + 23), "ABCD");
  std::vector<uint8_t> saverTrack(kTrackAreaSize);
  // Encodes the renamed saver here as well, to have something to compare slot 0 with.
  gdSideToTrack(saverTrack.data(), named.data(), kTrackAreaSize, kSaverImageSize);
  EXPECT_TRUE(std::equal(saverTrack.begin(), saverTrack.end(), slots[0].track));
  EXPECT_EQ(Bytes(slots[1].track, slots[1].track + kTrackAreaSize), trackOf(a, kTrackAreaSize));

  SideSpec save = sideWithFiles({5});
  save.maker = 'S';
  writeFile(at("GAME.S"), gdSide(save));
  // The saver is not asked for this time, yet a save file beside the set is loaded into slot 0 on
  // its own. The trace names the game's sides in reading order and not the save file.
  std::string out = traceOf([&] { EXPECT_EQ(loadImageSides(path, false, slots, kind), 3); });
  EXPECT_EQ(out, path + "\n" + at("GAME.B") + "\n");
  EXPECT_EQ(kind, kKindGameDoctorWithSaver);
  EXPECT_EQ(Bytes(slots[0].track, slots[0].track + kTrackAreaSize), trackOf(save, kTrackAreaSize));
  // The same string went into each load above, so none of them may leave it pointing at another
  // side of the set.
  EXPECT_EQ(path, at("GAME.A"));
}

// What the Flash tab's Add counts and loads: a set is found by the names its
// files have on disk, in upper or lower case.
TEST_F(ImageFilesTest, GameDoctorSetsAreFoundInTheCaseTheirFilesHave) {
  SideSpec a = sideWithFiles({10}, 0), b = sideWithFiles({20}, 1), save = sideWithFiles({5});
  save.maker = 'S';
  struct Row {
    const char* what;
    std::vector<std::string> files;  // A, B and the save side, in this order
    int sides;
    ImageKind kind;
  } rows[] = {
      {"upper case", {"GAME.A", "GAME.B", "GAME.S"}, 3, kKindGameDoctorWithSaver},
      {"lower case", {"game.a", "game.b", "game.s"}, 3, kKindGameDoctorWithSaver},
      {"lower case without its save side", {"game.a", "game.b"}, 2, kKindGameDoctor},
      {"lower-case sides, an upper-case save side", {"game.a", "game.b", "game.S"}, 3, kKindGameDoctorWithSaver},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Files left from the row before, differing only in case, would otherwise be found as part of
    // this set.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // In the order of Row::files, so that the file at index i gets the side at index i.
    const SideSpec* specs[] = {&a, &b, &save};
    for (size_t i = 0; i < row.files.size(); ++i) writeFile(at(row.files[i]), gdSide(*specs[i]));
    std::string path = at(row.files[0]);
    EXPECT_EQ(countSides(path), row.sides);
    EXPECT_EQ(checkGdFile(path), row.kind);
    EXPECT_EQ(nextSideName(path), at(row.files[1]));
    if (row.files.size() > 2) {
      EXPECT_EQ(companionName(path), at(row.files[2]));
    }
    std::vector<TrackSlot> slots;
    ImageKind kind;
    traceOf([&] { EXPECT_EQ(loadImageSides(path, false, slots, kind), row.sides); });
    // Slot of side A: 1 when a save side comes before it, otherwise 0. Side B is in the slot after
    // it.
    int first = row.kind == kKindGameDoctorWithSaver ? 1 : 0;
    if (first) {
      EXPECT_EQ(Bytes(slots[0].track, slots[0].track + kTrackAreaSize), trackOf(save, kTrackAreaSize));
    }
    EXPECT_EQ(Bytes(slots[first + 1].track, slots[first + 1].track + kTrackAreaSize), trackOf(b, kTrackAreaSize));
  }
  // A save side not there yet takes the set's case.
  std::filesystem::remove(at("game.S"));
  // The last row's game.a and game.b are still in the folder. GAME.A is not, so the second answer
  // can only take its case from the name passed in.
  EXPECT_EQ(companionName(at("game.a")), at("game.s"));
  EXPECT_EQ(companionName(at("GAME.A")), at("GAME.S"));
}

TEST_F(ImageFilesTest, LoadsFdsSidesUntilOneFails) {
  SideSpec one = sideWithFiles({1, 2}, 0), two = sideWithFiles({3}, 1);
  Bytes file = fdsFile({one, two}, true);
  // 65,500 - 60,000 leaves 5,500 bytes of the second side. Its one small file lies within them, so
  // the track still equals that of the whole side.
  file.resize(file.size() - 60000);  // the second side ends early: zeros stand in
  writeFile(at("game.fds"), file);
  std::vector<TrackSlot> slots;
  ImageKind kind;
  // Asking for the saver makes no difference to an FDS image: two slots, and the kind stays
  // kKindFds.
  EXPECT_EQ(loadImageSides(at("game.fds"), true, slots, kind), 2);
  EXPECT_EQ(kind, kKindFds);
  EXPECT_EQ(Bytes(slots[1].track, slots[1].track + kTrackAreaSize), trackOf(two, kTrackAreaSize));
  EXPECT_EQ(traceOf([&] { EXPECT_EQ(loadImageSides(at("gone.fds"), false, slots, kind), 0); }),
            "Can't read " + at("gone.fds") + "\n");
}

TEST_F(ImageFilesTest, LoadsAnImageInMemoryReadingOnlyTheFilesNextToItsPath) {
  SideSpec a = sideWithFiles({10}, 0), b = sideWithFiles({20}, 1);
  a.game = "WXYZ";
  // Only side B is on disk, so a row sees it just when its path lies in this folder. The rows
  // under "absent", a folder that is never made, find no sibling.
  writeFile(at("GAME.B"), gdSide(b));  // GAME.A itself is only in memory
  struct Row {
    const char* what;
    Bytes file;
    std::string path;
    bool addSaver;
    int slots;
    ImageKind kind;
    // An empty entry stands for the saver slot, whose contents are checked separately after the
    // loop.
    std::vector<Bytes> tracks;  // from the first slot on
  } rows[] = {
      {"two FDS sides", fdsFile({a, b}, true), at("absent/game.fds"), true, 2, kKindFds,
       {trackOf(a, kTrackAreaSize), trackOf(b, kTrackAreaSize)}},
      {"a Game Doctor side alone", gdSide(a), at("absent/GAME.A"), false, 1, kKindGameDoctor,
       {trackOf(a, kTrackAreaSize)}},
      {"a Game Doctor side and the saver", gdSide(a), at("absent/GAME.A"), true, 2, kKindGameDoctorWithSaver,
       {{}, trackOf(a, kTrackAreaSize)}},
      {"a Game Doctor side and its sibling", gdSide(a), at("GAME.A"), false, 2, kKindGameDoctor,
       {trackOf(a, kTrackAreaSize), trackOf(b, kTrackAreaSize)}},
      {"too short for a side", Bytes{'F', 'D', 'S'}, at("absent/x.fds"), true, 0, kKindFds, {}},
  };
  for (const Row& row : rows) {
    std::vector<TrackSlot> slots;
    ImageKind kind;
    int filled = -1;
    traceOf([&] { filled = loadImageData(row.file, row.path, row.addSaver, slots, kind); });
    EXPECT_EQ(filled, row.slots) << row.what;
    EXPECT_EQ(kind, row.kind) << row.what;
    // Fatal, because the loop below indexes slots by the rows' tracks. It also pins that a file
    // too short for a side leaves no slots at all.
    ASSERT_EQ(slots.size(), row.tracks.size()) << row.what;
    for (size_t i = 0; i < row.tracks.size(); ++i) {
      if (row.tracks[i].empty()) continue;
      EXPECT_EQ(Bytes(slots[i].track, slots[i].track + kTrackAreaSize), row.tracks[i]) << row.what << " " << i;
    }
    if (kind == kKindGameDoctorWithSaver) {
      // No companion file: the saver slot is the built-in side named for the game.
      const Bytes named = saverImageNamedFor(row.file.data(), static_cast<int>(row.file.size()));
      EXPECT_EQ(std::string(named.begin() + 19, named.begin() + 23), "WXYZ") << row.what;
      std::vector<uint8_t> saverTrack(kTrackAreaSize);
      // Has to be above 0, as a failed conversion would leave nothing meaningful to compare.
      ASSERT_GT(gdSideToTrack(saverTrack.data(), named.data(), kTrackAreaSize, kSaverImageSize), 0);
      EXPECT_TRUE(std::equal(saverTrack.begin(), saverTrack.end(), slots[0].track)) << row.what;
    }
  }
}

// The warnings come with the sides read, and the sides are what is there.
TEST_F(ImageFilesTest, SaysWhatAnImageLacksAndReadsWhatIsThere) {
  SideSpec side = sideWithFiles({100, 50});
  Bytes fewer = fdsFile({side, side}, true);
  // Lowers the side count in the file's header to 1 while two sides follow. The sides present
  // decide, and the header only causes a warning.
  fewer[4] = 1;
  writeFile(at("fewer.fds"), fewer);
  writeFile(at("SET.A"), gdSide(side));
  // C is left out on purpose. The set ends at the gap, so D and E are named in the warning but not
  // read.
  writeFile(at("SET.B"), gdSide(side));
  writeFile(at("SET.D"), gdSide(side));
  writeFile(at("SET.E"), gdSide(side));
  Bytes qd = qdFile({side, side});
  // Keeps the first side whole and 1,000 bytes of the second, so 65,536 - 1,000 = 64,536 are
  // missing.
  qd.resize(65536 + 1000);
  writeFile(at("short.qd"), qd);
  writeFile(at("whole.fds"), fdsFile({side, side}, true));
  writeFile(at("WHOLE.A"), gdSide(side));
  writeFile(at("WHOLE.B"), gdSide(side));
  struct Row {
    std::string file;
    size_t sides;
    std::vector<std::string> warnings;
  };
  const std::vector<Row> rows = {
      {"fewer.fds", 2, {at("fewer.fds") + ": the header says 1 side but the file holds 2; the 2 present are used."}},
      {"SET.A", 2, {at("SET.A") + ": side C is missing (SET.C not found); the 2 sides after it (SET.D, SET.E) are not used."}},
      {"short.qd", 2, {at("short.qd") + ": side 2 holds 1000 of a QD side's 65536 bytes; the missing 64536 are taken as zeros."}},
      {"whole.fds", 2, {}},
      {"WHOLE.A", 2, {}},
  };
  for (const Row& row : rows) {
    ImageSides image;
    std::string error;
    ASSERT_TRUE(readImageSides(at(row.file), image, error)) << row.file << ": " << error;
    EXPECT_EQ(image.sides.size(), row.sides) << row.file;
    EXPECT_EQ(image.warnings, row.warnings) << row.file;
    // The warnings can also be asked for by path alone, and must be the same as those that come
    // with the sides.
    EXPECT_EQ(imageFileWarnings(at(row.file)), row.warnings) << row.file;
  }
}

TEST(SaverImage, IsAGameDoctorSideOfNineFilesThatSurvivesTheTrackForm) {
  EXPECT_EQ(saverImage[18], 'S');
  EXPECT_EQ(saverImage[2], 0x89);
  // The two places of the game's name, the ones saverImageNamedFor fills in, agree in the built-in
  // side as well.
  EXPECT_EQ(std::memcmp(saverImage + 19, saverImage + 8299, 4), 0);
  std::vector<uint8_t> area(kTrackAreaSize);
  EXPECT_GT(gdSideToTrack(area.data(), saverImage, kTrackAreaSize, kSaverImageSize), 0);
}

}  // namespace
