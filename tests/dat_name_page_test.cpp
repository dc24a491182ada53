// The Disk tab's "Name from DAT" box: a read the DAT knows is saved under its
// game's name, never over a file there; one it does not know is set beside
// the DAT's games of the same game code. And a read into a QD file.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <filesystem>

#include "disk/dump_check.h"
#include "disk/dump_hash.h"
#include "disk/image_convert.h"
#include "disk/side.h"
#include "disk_page_fixture.h"
#include "window/main_window.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void writeText(const std::string& path, const std::string& text) { writeFile(path, Bytes(text.begin(), text.end())); }

// clrmamepro's text form, one game.
std::string datOf(const std::string& game, const std::string& serial, const DumpHashes& h) {
  return "clrmamepro ( name \"Test Disks\" )\ngame (\n\tname \"" + game + "\"\n\tserial \"" + serial +
         "\"\n\trom ( name x.fds size " + std::to_string(h.size) + " crc " + h.crc32 + " sha1 " + h.sha1 + " )\n)\n";
}

class DatNamePageTest : public DiskPageTest {
 protected:
  void tickNameFromDat() {
    auto* box = currentPage()->findChild<QCheckBox*>("nameFromDatBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Name from DAT");
    box->setChecked(true);
  }
  std::string readAgain(const std::string& name, int sides) {
    gadget::selectSide(0);
    readNextSidesThenDone(sides);
    return readDisk(at(name), 0);
  }
  const std::vector<SideSpec> sides = {sideWithFiles({100, 3}, 0, 0), sideWithFiles({5000}, 1, 0)};
};

TEST_F(DatNamePageTest, AKnownReadTakesItsGamesNameButNeverAFilesPlace) {
  const Bytes bare = fdsFile(sides, false);
  writeText(at("known.dat"), datOf("Test: Disk/Two? (Japan)", "FMC-TES", hashBytes(bare.data(), bare.size())));
  ASSERT_TRUE(setDatFileSetting(at("known.dat")));
  tickNameFromDat();
  gadget::insertDisk(fdsSides(sides));
  readNextSidesThenDone(2);
  std::string log = readDisk(at("dump.fds"), 0);
  const std::string named = at("Test_ Disk_Two_ (Japan).fds");
  EXPECT_TRUE(has(log, "Matches: Test: Disk/Two? (Japan)\n\nSaved " + named + ".\n\nDone.\n")) << log;
  EXPECT_EQ(readFile(named), fdsFile(sides, true));
  EXPECT_FALSE(std::filesystem::exists(at("dump.fds")));

  // The name is taken now: the next read keeps the name it was given.
  log = readAgain("second.fds", 2);
  EXPECT_TRUE(has(log, "Not named from the DAT: " + named + " exists.\nSaved " + at("second.fds") + ".\n")) << log;
  EXPECT_EQ(readFile(at("second.fds")), fdsFile(sides, true));
  EXPECT_EQ(readFile(named), fdsFile(sides, true));

  // Without the box the typed name stays, known or not.
  currentPage()->findChild<QCheckBox*>("nameFromDatBox")->setChecked(false);
  log = readAgain("third.fds", 2);
  const std::string end = "Matches: Test: Disk/Two? (Japan)\n\nSaved " + at("third.fds") + ".\n\nDone.\n\n";
  EXPECT_EQ(log.substr(log.size() - std::min(log.size(), end.size())), end);
  EXPECT_TRUE(std::filesystem::exists(at("third.fds")));
}

TEST_F(DatNamePageTest, AnUnknownReadIsSetBesideTheGamesOfItsCode) {
  const Bytes other = fdsFile({sideWithFiles({77})}, false);
  writeText(at("other.dat"), datOf("Test (Japan) (Rev 1)", "FMC-TES", hashBytes(other.data(), other.size())));
  ASSERT_TRUE(setDatFileSetting(at("other.dat")));
  tickNameFromDat();
  gadget::insertDisk(fdsSides(sides));
  readNextSidesThenDone(2);
  const std::string log = readDisk(at("dump.fds"), 0);
  EXPECT_TRUE(has(log, "Matches no known dump of Test Disks.\n"
                       "Same game code TES: Test (Japan) (Rev 1) (differs in size: 131000 bytes here, 65500 there; "
                       "version: 0 here, 1 there; sides: 2 here, 1 there)\n"))
      << log;
  EXPECT_TRUE(has(log, "Not named from the DAT: it knows no one game that this dump is.\n")) << log;
  EXPECT_EQ(readFile(at("dump.fds")), fdsFile(sides, true));
}

TEST_F(DatNamePageTest, AReadIntoQdKeepsEveryBlocksChecksum) {
  gadget::insertDisk(fdsSides(sides));
  readNextSidesThenDone(2);
  const std::string log = readDisk(at("dump"), 4);
  EXPECT_TRUE(has(log, "disk 1 side B  CRC32 ")) << log;
  EXPECT_TRUE(has(log, "(65536 bytes)")) << log;
  EXPECT_TRUE(has(log, "Saved " + at("dump") + ".\n")) << log;
  // Back to FDS it is the disk's image; the checksums are checked in the QD tests.
  ImageSides image;
  std::string error;
  ASSERT_TRUE(readImageSides(at("dump"), image, error)) << error;
  EXPECT_EQ(image.form, ImageForm::Qd);
  std::vector<ConvertedFile> files;
  std::vector<std::string> notes;
  ASSERT_TRUE(convertImage(image, ImageForm::Fds, at("back.fds"), files, notes, error)) << error;
  EXPECT_EQ(files[0].bytes, fdsFile(sides, true));
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(readFile(at("dump")).size(), 2u * 65536);
}

}  // namespace
