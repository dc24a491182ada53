// The virtual gadget's drive as the tool's reports see it.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "core/log.h"
#include "core/paths.h"
#include "device/connection.h"
#include "device/transport.h"
#include "disk/side.h"
#include "disk/track_decode.h"
#include "disk/track_encode.h"
#include "disk/write_stream.h"
#include "drive/disk_write.h"
#include "gadget/gadget_dir.h"
#include "gadget_fixture.h"
#include "hid/hid.h"
#include "side_builder.h"

namespace {

class GadgetDriveTest : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    ASSERT_TRUE(open());
    captureLog();
  }
  // A whole read as the tool receives it: symbols in order, or empty when refused.
  Bytes readSymbols() {
    Bytes symbols;
    if (!dev_driveStart(*connection, false)) return symbols;
    uint8_t chunk[254];
    int n;
    do {
      n = dev_readChunk(*connection, chunk);
      for (int i = 0; i < n; ++i)
        for (int k = 3; k >= 0; --k) symbols.push_back((chunk[i] >> (2 * k)) & 3);
    } while (n == 254);
    return symbols;
  }
  // A read given up after this many chunks; false when it did not start.
  bool readChunks(int chunks) {
    if (!dev_driveStart(*connection, false)) return false;
    uint8_t chunk[254];
    for (int i = 0; i < chunks; ++i) dev_readChunk(*connection, chunk);
    return true;
  }
  // A side of one small file, written as the tool writes: the stream, then
  // filler that ends long before the disk does.
  bool writeShortSide() {
    Bytes track(kLeadInBytes + kWriteTrackSize, 0);
    int used = fdsSideToTrack(track.data() + kLeadInBytes, fdsSide(sideWithFiles({10})).data(), kWriteTrackSize);
    return dev_writeStart(*connection, trackToWriteStream(track.data(), kLeadInBytes + used), Port{});
  }
  std::string decodeLog(const Bytes& symbols) {
    capturedLog().clear();
    const uint8_t* result;
    block_decode(kFormatFds, &result, symbols.data(), static_cast<int>(symbols.size()));
    return capturedLog();
  }
};

TEST_F(GadgetDriveTest, ReadsDeliverTheSideUntilTheDiskEnds) {
  EXPECT_FALSE(dev_driveStart(*connection, false));  // no disk
  SideSpec spec = sideWithFiles({1000});
  gadget::insertDisk({fdsSide(spec)});
  Bytes symbols = readSymbols();
  const uint8_t* result;
  EXPECT_EQ(block_decode(kFormatFds, &result, symbols.data(), static_cast<int>(symbols.size())), 65500);
  EXPECT_EQ(Bytes(result, result + 65500), fdsSide(spec));
  std::vector<std::string> log = requestLog();
  EXPECT_EQ(log.back(), "G 11/256");
  EXPECT_LT(symbols.size(), 4u * 147456);
  // Paced like a drive: a side takes about six seconds.
  EXPECT_GT(gadget::nowMicros(), 5000000u);
}

TEST_F(GadgetDriveTest, FaultsShowInTheDecodersAccount) {
  SideSpec spec = sideWithFiles({50, 60});
  gadget::insertDisk({fdsSide(spec)});
  gadget::damageBlockChecksum(0, 4);  // the second file's header
  EXPECT_NE(decodeLog(readSymbols()).find("Block 3, 007D-008C: File 1, CHR @ 6100(3C)\nBad CRC\n1 file read (1 missing?)"),
            std::string::npos) << capturedLog();
  gadget::insertDisk({fdsSide(spec)});
  Bytes clean = readSymbols();
  int h = findHeaderPattern(clean.data(), static_cast<int>(clean.size()));
  gadget::flipSymbol(h + 100, clean[h + 100] == 1 ? 0 : 1);
  EXPECT_NE(decodeLog(readSymbols()).find("Bad CRC"), std::string::npos) << capturedLog();
  gadget::insertDisk({fdsSide(spec)});
  gadget::dropSymbol(h + 5);
  EXPECT_EQ(decodeLog(readSymbols()), "Disk header missing\n");
}

TEST_F(GadgetDriveTest, WritesStopAtTheDiskEndAndNeedAWritableDisk) {
  gadget::DiskOptions shortDisk;
  shortDisk.sideBytes = 2000;
  gadget::insertBlankDisk(1, shortDisk);
  ASSERT_TRUE(dev_driveStart(*connection, true));
  uint8_t cells[255];
  std::fill(cells, cells + 255, 0xAA);
  int accepted = 0;
  while (dev_writeChunk(*connection, cells)) ++accepted;
  // The report that reaches past the disk's end is taken; its rest is lost.
  EXPECT_EQ(accepted, (2000 * 8 + 1019) / 1020);
  EXPECT_STREQ(hidError(connection->info.hidDevice), "The end of the disk was reached.");
  shortDisk.writeProtected = true;
  gadget::insertBlankDisk(1, shortDisk);
  EXPECT_FALSE(dev_driveStart(*connection, true));
  EXPECT_STREQ(hidError(connection->info.hidDevice), "The disk is write-protected.");
  EXPECT_TRUE(dev_driveStart(*connection, false));
}

TEST_F(GadgetDriveTest, UnpluggedDuringAReadTheRestFails) {
  gadget::insertDisk({fdsSide(sideWithFiles({10}))});
  ASSERT_TRUE(dev_driveStart(*connection, false));
  uint8_t chunk[254];
  gadget::unplugAfter(3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dev_readChunk(*connection, chunk), 254);
  EXPECT_EQ(dev_readChunk(*connection, chunk), -1);
  EXPECT_EQ(capturedLog(), "HIDAPI error (The device is not connected.)\n");
}

TEST_F(GadgetDriveTest, SidesTurnOverAndDisksChange) {
  std::vector<Bytes> sides;
  for (int i = 0; i < 4; ++i) sides.push_back(fdsSide(sideWithFiles({i + 1}, i % 2, i / 2)));
  gadget::insertDisk(sides);
  struct Step {
    void (*action)();
    int side;
  } steps[] = {{gadget::turnDiskOver, 1}, {gadget::turnDiskOver, 0}, {gadget::changeDisk, 2},
               {gadget::turnDiskOver, 3}, {gadget::changeDisk, 0}};
  for (const Step& step : steps) {
    step.action();
    EXPECT_EQ(gadget::currentSide(), step.side);
  }
  gadget::ejectDisk();
  EXPECT_FALSE(dev_driveStart(*connection, false));
}

TEST_F(GadgetDriveTest, TheDiskLivesInAFileInFolderMode) {
  std::string folder = freshFolder("drive-folder");
  std::string path = folder + "/disk.fds";
  std::string error;
  ASSERT_TRUE(gadget::keepDiskInFile(path, error)) << error;
  EXPECT_EQ(readFile(path).size(), 16u + 2 * 65500);  // a blank two-sided disk
  SideSpec spec = sideWithFiles({33});
  writeFile(path, fdsFile({spec}, false));
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
  Bytes symbols = readSymbols();  // the replaced file is taken up at the next start
  EXPECT_EQ(decodeLog(symbols).find("Disk header missing"), std::string::npos);
  std::filesystem::remove_all(folder);
}

TEST_F(GadgetDriveTest, TheFolderModesHelperGivesTheNextSideOnlyForAWholeOne) {
  Bytes good = fdsSide(sideWithFiles({100}));
  Bytes blank(65500, 0);
  // Steps: R reads a side, P gives a read up after three chunks, F reads with
  // a fault in the flux, W writes a short side, O opens the gadget again, C
  // puts the disk in again. Each start gets the side given, or -1: the drive
  // has no side for it.
  struct Row {
    const char* what;
    std::vector<Bytes> disk;
    const char* steps;
    std::vector<int> sides;
  } rows[] = {
      {"whole reads go on side by side, then find none", {good, good, good}, "RRRRR", {0, 1, 2, -1, -1}},
      {"a new connection starts at the first side", {good, good}, "RRROR", {0, 1, -1, 0}},
      {"a side that cannot be read is read again", {good, blank, good}, "RRR", {0, 1, 1}},
      {"a read given up is read again", {good, good}, "PRR", {0, 0, 1}},
      {"a read with a fault is read again", {good, good}, "FR", {0, 0}},
      {"a disk put in starts at its first side", {good, good}, "RCRRCR", {0, 0, 1, 0}},
      {"short sides written go on side by side, then find none", {blank, blank}, "WWW", {0, 1, -1}},
      {"a read after a write reads the side written back", {blank, blank, blank}, "WRWRW", {0, 0, 1, 1, 2}},
  };
  for (const Row& row : rows) {
    startGadget(gadget::Config{});
    gadget::insertDisk(row.disk);
    gadget::setAutoTurn(true);
    ASSERT_TRUE(open());
    captureLog();
    std::vector<int> sides;
    for (const char* step = row.steps; *step; ++step) {
      bool started = false;
      switch (*step) {
        case 'O': ASSERT_TRUE(open()); continue;
        case 'C': gadget::insertDisk(row.disk); continue;
        case 'R': started = !readSymbols().empty(); break;
        case 'P': started = readChunks(3); break;
        case 'F': gadget::dropSymbol(30000); started = !readSymbols().empty(); break;
        case 'W': started = writeShortSide(); break;
      }
      sides.push_back(started ? gadget::currentSide() : -1);
      if (!started) {
        EXPECT_STREQ(hidError(connection->info.hidDevice), "There is no disk in the drive.") << row.what;
      }
    }
    EXPECT_EQ(sides, row.sides) << row.what;
  }
  // The last row's short sides landed on both sides of the disk.
  EXPECT_EQ(gadget::sideAsFds(0), fdsSide(sideWithFiles({10})));
  EXPECT_EQ(gadget::sideAsFds(1), fdsSide(sideWithFiles({10})));
}

TEST_F(GadgetDriveTest, TheDiskFileIsTakenOrRefusedWithItsReason) {
  std::string folder = freshFolder("disk-file");
  std::string path = folder + "/disk.fds";
  struct Row {
    const char* what;
    std::function<void()> make;
    std::string error;  // empty: taken, as a blank two-sided disk
  } rows[] = {
      {"no file", [] {}, ""},
      {"an empty file", [&] { writeFile(path, {}); }, ""},
      {"a folder", [&] { std::filesystem::create_directory(path); },
       "'" + path + "' is not a file, so it cannot hold the drive's disk"},
      {"a link to itself", [&] { std::filesystem::create_symlink("disk.fds", path); },
       "cannot read the drive's disk from '" + path + "': Too many levels of symbolic links"},
  };
  for (const Row& row : rows) {
    std::filesystem::remove_all(path);
    startGadget(gadget::Config{});
    row.make();
    std::string error;
    EXPECT_EQ(gadget::keepDiskInFile(path, error), row.error.empty()) << row.what;
    EXPECT_EQ(error, row.error) << row.what;
    if (!row.error.empty()) continue;
    EXPECT_EQ(gadget::sideCount(), 2) << row.what;
    EXPECT_EQ(readFile(path).size(), 16u + 2 * 65500) << row.what;
    EXPECT_FALSE(std::filesystem::exists(path + ".new")) << row.what;
  }
  // The program's start-up gets the reason instead of an exception.
  std::filesystem::remove_all(path);
  std::filesystem::create_directory(path);
  std::string error;
  EXPECT_FALSE(startVirtualGadget(folder, error));
  EXPECT_EQ(error, "'" + path + "' is not a file, so it cannot hold the drive's disk");
  std::filesystem::remove_all(folder);
}

TEST_F(GadgetDriveTest, AFailedSaveLeavesTheFileAsItWasAndSaysWhy) {
  std::string folder = freshFolder("disk-save");
  std::string path = folder + "/disk.fds";
  std::string error;
  ASSERT_TRUE(gadget::keepDiskInFile(path, error)) << error;
  Bytes before = readFile(path);
  std::filesystem::create_directory(path + ".new");  // no temporary file can be made
  testing::internal::CaptureStderr();
  bool written = writeShortSide();
  std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(written);
  EXPECT_EQ(readFile(path), before);
  // The system's own reason for a file that cannot be made where a folder is.
  errno = 0;
  EXPECT_EQ(openFile(path + ".new", "wb"), nullptr);
  EXPECT_EQ(said, "lorikeet: cannot keep the drive's disk in '" + path + "': " + std::strerror(errno) + "\n");
  // Once the temporary file can be made, the next write is kept.
  std::filesystem::remove(path + ".new");
  ASSERT_TRUE(writeShortSide());
  Bytes file = readFile(path);
  ASSERT_EQ(file.size(), 16u + 2 * 65500);
  EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 16 + 65500), fdsSide(sideWithFiles({10})));
  std::filesystem::remove_all(folder);
}

}  // namespace
