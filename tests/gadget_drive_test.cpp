// The virtual gadget's drive as the tool's reports see it.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/log.h"
#include "device/connection.h"
#include "device/transport.h"
#include "disk/side.h"
#include "disk/track_decode.h"
#include "gadget_fixture.h"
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
    if (!dev_driveStart(false)) return symbols;
    uint8_t chunk[254];
    int n;
    do {
      n = dev_readChunk(chunk);
      for (int i = 0; i < n; ++i)
        for (int k = 3; k >= 0; --k) symbols.push_back((chunk[i] >> (2 * k)) & 3);
    } while (n == 254);
    return symbols;
  }
  std::string decodeLog(const Bytes& symbols) {
    capturedLog().clear();
    const uint8_t* result;
    block_decode(kFormatFds, &result, symbols.data(), static_cast<int>(symbols.size()));
    return capturedLog();
  }
};

TEST_F(GadgetDriveTest, ReadsDeliverTheSideUntilTheDiskEnds) {
  EXPECT_FALSE(dev_driveStart(false));  // no disk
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
  EXPECT_NE(decodeLog(readSymbols()).find("Block 3, 007D-008C: File 1, CHR @ 6100(3C)\nBad CRC\n1 files read (1 missing?)"),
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
  ASSERT_TRUE(dev_driveStart(true));
  uint8_t cells[255];
  std::fill(cells, cells + 255, 0xAA);
  int accepted = 0;
  while (dev_writeChunk(cells)) ++accepted;
  EXPECT_EQ(accepted, 2000 * 8 / 1020);
  EXPECT_STREQ(hidError(deviceInfo.hidDevice), "The end of the disk was reached.");
  shortDisk.writeProtected = true;
  gadget::insertBlankDisk(1, shortDisk);
  EXPECT_FALSE(dev_driveStart(true));
  EXPECT_STREQ(hidError(deviceInfo.hidDevice), "The disk is write-protected.");
  EXPECT_TRUE(dev_driveStart(false));
}

TEST_F(GadgetDriveTest, UnpluggedDuringAReadTheRestFails) {
  gadget::insertDisk({fdsSide(sideWithFiles({10}))});
  ASSERT_TRUE(dev_driveStart(false));
  uint8_t chunk[254];
  gadget::unplugAfter(3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dev_readChunk(chunk), 254);
  EXPECT_EQ(dev_readChunk(chunk), -1);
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
  EXPECT_FALSE(dev_driveStart(false));
}

TEST_F(GadgetDriveTest, TheDiskLivesInAFileInFolderMode) {
  std::string folder = freshFolder("drive-folder");
  std::string path = folder + "/disk.fds";
  gadget::keepDiskInFile(path);
  EXPECT_EQ(readFile(path).size(), 16u + 2 * 65500);  // a blank two-sided disk
  SideSpec spec = sideWithFiles({33});
  writeFile(path, fdsFile({spec}, false));
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
  Bytes symbols = readSymbols();  // the replaced file is taken up at the next start
  EXPECT_EQ(decodeLog(symbols).find("Disk header missing"), std::string::npos);
  std::filesystem::remove_all(folder);
}

TEST_F(GadgetDriveTest, TheFolderModesHelperTurnsTheDiskForTheNextSide) {
  gadget::setAutoTurn(true);
  gadget::insertBlankDisk(3);
  for (int expected : {0, 1, 2, 0}) {
    readSymbols();
    EXPECT_EQ(gadget::currentSide(), expected);
  }
  ASSERT_TRUE(open());  // a new operation starts with the first side
  readSymbols();
  EXPECT_EQ(gadget::currentSide(), 0);
}

}  // namespace
