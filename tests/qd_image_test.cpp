// QD images: checksums against a CRC computed here from its definition, the
// round trips through QD, a bad checksum kept by QD and named when it is
// dropped, QD files taken in wherever FDS files are, and the conversions
// between the file forms.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "disk/dump_hash.h"
#include "disk/image_convert.h"
#include "disk/image_files.h"
#include "disk/qd_image.h"
#include "disk/side.h"
#include "disk/side_scan.h"
#include "disk/track_decode.h"
#include "side_builder.h"

namespace {

// CRC-16/KERMIT (reflected 0x1021, start 0, no final xor) by a table; the
// disk's checksum runs it over the block's 0x80 start mark and the block,
// and stores it low byte first.
uint16_t kermitByTable(const Bytes& bytes) {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (int n = 0; n < 256; ++n) {
      uint16_t c = static_cast<uint16_t>(n);
      for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0x8408) : static_cast<uint16_t>(c >> 1);
      t[n] = c;
    }
    return t;
  }();
  uint16_t crc = 0;
  for (uint8_t b : bytes) crc = static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ b) & 0xFF]);
  return crc;
}

uint16_t diskChecksum(const Bytes& block) {
  Bytes marked{0x80};
  marked.insert(marked.end(), block.begin(), block.end());
  return kermitByTable(marked);
}

// The QD side of spec as its description gives it.
Bytes expectedQdSide(const SideSpec& spec) {
  Bytes side;
  for (const Bytes& block : sideBlocks(spec)) {
    side.insert(side.end(), block.begin(), block.end());
    const uint16_t crc = diskChecksum(block);
    side.push_back(static_cast<uint8_t>(crc & 0xFF));
    side.push_back(static_cast<uint8_t>(crc >> 8));
  }
  side.resize(kQdSideSize, 0);
  return side;
}

Bytes expectedQdFile(const std::vector<SideSpec>& sides) {
  Bytes file;
  for (const SideSpec& spec : sides) {
    Bytes side = expectedQdSide(spec);
    file.insert(file.end(), side.begin(), side.end());
  }
  return file;
}

// Where a block's checksum lies in a QD side: after every block before it
// and their checksums.
size_t checksumAt(const SideSpec& spec, size_t block) {
  size_t at = 0;
  std::vector<Bytes> blocks = sideBlocks(spec);
  for (size_t i = 0; i <= block; ++i) at += blocks[i].size() + (i < block ? 2 : 0);
  return at;
}

std::vector<SideSpec> sideWithFilesList() { return {sideWithFiles({120, 3000, 1}, 0), sideWithFiles({700}, 1)}; }

class QdImageTest : public testing::Test {
 protected:
  void SetUp() override { folder = freshFolder(testing::UnitTest::GetInstance()->current_test_info()->name()); }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string at(const std::string& name) { return folder + "/" + name; }

  // IN converted to the form, its files and notes; fails the test when refused.
  std::vector<ConvertedFile> convert(const std::string& in, ImageForm to, const std::string& out,
                                     std::vector<std::string>* notes = nullptr) {
    ImageSides image;
    std::string error;
    EXPECT_TRUE(readImageSides(in, image, error)) << error;
    std::vector<ConvertedFile> files;
    std::vector<std::string> said;
    EXPECT_TRUE(convertImage(image, to, out, files, said, error)) << error;
    if (notes) *notes = said;
    return files;
  }

  std::string folder;
  const std::vector<SideSpec> sides = {sideWithFiles({120, 3000, 1}, 0), sideWithFiles({700}, 1)};
};

TEST(QdChecksum, TheTableCrcIsKermitAndAgreesWithTheCodec) {
  const std::string check = "123456789";
  EXPECT_EQ(kermitByTable(Bytes(check.begin(), check.end())), 0x2189);  // the catalogue's check value
  for (const Bytes& block : {Bytes{0x02, 0x05}, Bytes(56, 0x01), Bytes{0x04, 0xFF, 0x00, 0x7E}}) {
    uint8_t made[2];
    makeChecksum(block.data(), static_cast<int>(block.size()), made);
    const uint16_t crc = diskChecksum(block);
    EXPECT_EQ(made[0], crc & 0xFF);
    EXPECT_EQ(made[1], crc >> 8);
  }
}

TEST(QdChecksum, TheTestsQdFilesAgreeWithTheTableCrc) { EXPECT_EQ(qdFile(sideWithFilesList()), expectedQdFile(sideWithFilesList())); }

TEST_F(QdImageTest, FdsToQdMakesEveryChecksumAndBackGivesTheSameBytes) {
  for (bool header : {true, false}) {
    SCOPED_TRACE(header ? "with header" : "without header");
    const Bytes fds = fdsFile(sides, header);
    writeFile(at("game.fds"), fds);
    std::vector<ConvertedFile> qd = convert(at("game.fds"), ImageForm::Qd, at("game.qd"));
    ASSERT_EQ(qd.size(), 1u);
    EXPECT_EQ(qd[0].bytes, expectedQdFile(sides));
    writeFile(at("game.qd"), qd[0].bytes);
    std::vector<std::string> notes;
    std::vector<ConvertedFile> back =
        convert(at("game.qd"), header ? ImageForm::Fds : ImageForm::FdsHeaderless, at("back.fds"), &notes);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].bytes, fds);
    EXPECT_TRUE(notes.empty());
  }
}

TEST_F(QdImageTest, ABadChecksumIsKeptThroughQdAndNamedWhereItCannotGo) {
  Bytes qd = expectedQdFile(sides);
  const size_t bad = checksumAt(sides[0], 3);  // file 1's data
  qd[bad] ^= 0x5A;
  writeFile(at("bad.qd"), qd);
  std::vector<std::string> notes;
  std::vector<ConvertedFile> same = convert(at("bad.qd"), ImageForm::Qd, at("copy.qd"), &notes);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0].bytes, qd);
  EXPECT_TRUE(notes.empty());
  for (ImageForm form : {ImageForm::Fds, ImageForm::GameDoctor}) {
    convert(at("bad.qd"), form, at("out.A"), &notes);
    ASSERT_EQ(notes.size(), 1u) << imageFormName(form);
    EXPECT_EQ(notes[0], std::string("disk 1 side A: file 1's data has a bad checksum, which ") + imageFormName(form) +
                            " has no place for; the block will read as good");
  }
  // The FDS form has the block's bytes all the same.
  QdSideLoss loss;
  std::string error;
  Bytes fds(kDiskSideSize);
  ASSERT_TRUE(fdsSideFromQd(qd.data(), fds.data(), loss, error)) << error;
  EXPECT_EQ(loss.badChecksums, std::vector<int>{3});
  EXPECT_EQ(fds, fdsSide(sides[0]));
}

TEST_F(QdImageTest, AReadKeepsTheChecksumsAsTheDiskGaveThem) {
  for (const SideSpec& spec : sides) {
    SideScan scan;
    {
      Bytes flux = fluxOf(trackOf(spec, kTrackAreaSize));
      scan = scanSide(flux.data(), static_cast<int>(flux.size()), true);
    }
    ASSERT_TRUE(sideComplete(scan.blocks));
    bool fits = false;
    EXPECT_EQ(qdSideOfRead(scan.blocks, fits), expectedQdSide(spec));
    EXPECT_TRUE(fits);
    // A checksum as read, even one that would not be made so, is what is kept.
    scan.blocks[1].checksum[0] ^= 0xFF;
    Bytes kept = qdSideOfRead(scan.blocks, fits);
    EXPECT_EQ(kept[kDiskInfoLength + 2 + 2], expectedQdSide(spec)[kDiskInfoLength + 2 + 2] ^ 0xFF);
  }
  // A side stops at its first block that did not read well.
  SideScan scan;
  Bytes flux = fluxOf(trackOf(sides[0], kTrackAreaSize));
  scan = scanSide(flux.data(), static_cast<int>(flux.size()), true);
  scan.blocks[4].state = BlockState::BadChecksum;
  bool fits = false;
  Bytes cut = qdSideOfRead(scan.blocks, fits);
  Bytes expected = expectedQdSide(sides[0]);
  const size_t end = checksumAt(sides[0], 3) + 2;
  expected.erase(expected.begin() + end, expected.end());
  expected.resize(kQdSideSize, 0);
  EXPECT_EQ(cut, expected);
}

TEST_F(QdImageTest, QdFilesAreTakenInWhereFdsFilesAre) {
  writeFile(at("game.qd"), expectedQdFile(sides));
  writeFile(at("game.fds"), fdsFile(sides, true));
  EXPECT_EQ(countSides(at("game.qd")), 2);
  EXPECT_EQ(checkGdFile(at("game.qd")), kKindFds);
  std::vector<TrackSlot> fromQd, fromFds;
  ImageKind kind = kKindGameDoctor;
  ASSERT_EQ(loadImageSides(at("game.qd"), false, fromQd, kind), 2);
  EXPECT_EQ(kind, kKindFds);
  ASSERT_EQ(loadImageSides(at("game.fds"), false, fromFds, kind), 2);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(Bytes(fromQd[i].track, fromQd[i].track + kTrackAreaSize),
              Bytes(fromFds[i].track, fromFds[i].track + kTrackAreaSize))
        << "side " << i;
  // Hashes are of the file's own sides; its FDS form hashes as the FDS file does.
  FdsDump qd, fds, asFds;
  std::string error;
  ASSERT_TRUE(readFdsDump(at("game.qd"), qd, error)) << error;
  ASSERT_TRUE(readFdsDump(at("game.fds"), fds, error)) << error;
  EXPECT_EQ(qd.count, 2);
  EXPECT_EQ(qd.sides, expectedQdFile(sides));
  EXPECT_EQ(hashDump(qd).sides[1].size, 65536u);
  ASSERT_TRUE(fdsFormOf(qd, asFds));
  EXPECT_EQ(hashDump(asFds).whole.sha1, hashDump(fds).whole.sha1);
  EXPECT_FALSE(fdsFormOf(fds, asFds));
}

TEST(QdRecognition, OnlyAQdFileIsOne) {
  const std::vector<SideSpec> two = {sideWithFiles({10}), sideWithFiles({20}, 1)};
  const Bytes qd = expectedQdFile(two);
  const Bytes side = fdsSide(two[0]);
  struct Row {
    const char* what;
    Bytes file;
    int qdSides;
  } rows[] = {
      {"QD, two sides", qd, 2},
      {"QD, the last side cut short", Bytes(qd.begin(), qd.end() - 60000), 2},
      {"FDS with header", fdsFile(two, true), 0},
      {"FDS without header", fdsFile(two, false), 0},
      {"Game Doctor side", gdSide(two[0]), 0},
      {"empty", {}, 0},
      {"the disk information block alone", Bytes(side.begin(), side.begin() + 58), 0},
  };
  for (const Row& row : rows) {
    const int length = static_cast<int>(row.file.size());
    EXPECT_EQ(isQdImage(row.file.data(), length), row.qdSides > 0) << row.what;
    EXPECT_EQ(countQdSides(row.file.data(), length), row.qdSides) << row.what;
  }
}

TEST_F(QdImageTest, GameDoctorSetsConvertBothWays) {
  writeFile(at("game.fds"), fdsFile(sides, true));
  std::vector<ConvertedFile> gd = convert(at("game.fds"), ImageForm::GameDoctor, at("game.a"));
  ASSERT_EQ(gd.size(), 2u);
  EXPECT_EQ(gd[0].path, at("game.a"));
  EXPECT_EQ(gd[1].path, at("game.b"));
  for (size_t i = 0; i < gd.size(); ++i) {
    EXPECT_EQ(gd[i].bytes, gdSide(sides[i])) << i;
    writeFile(gd[i].path, gd[i].bytes);
  }
  std::vector<ConvertedFile> back = convert(at("game.a"), ImageForm::Fds, at("back.fds"));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].bytes, fdsFile(sides, true));
  std::vector<ConvertedFile> qd = convert(at("game.a"), ImageForm::Qd, at("game.qd"));
  ASSERT_EQ(qd.size(), 1u);
  EXPECT_EQ(qd[0].bytes, expectedQdFile(sides));
}

TEST_F(QdImageTest, WhatAFormCannotHoldIsSaidOrRefused) {
  // Bytes after the last file are no block: no form but FDS itself keeps them.
  Bytes fds = fdsFile({sides[0]}, true);
  fds[16 + 60000] = 0xEE;
  writeFile(at("tail.fds"), fds);
  std::vector<std::string> notes;
  convert(at("tail.fds"), ImageForm::Qd, at("tail.qd"), &notes);
  EXPECT_EQ(notes, std::vector<std::string>{"disk 1 side A: the bytes after its last block are not carried (only its blocks are)"});
  std::vector<ConvertedFile> same = convert(at("tail.fds"), ImageForm::FdsHeaderless, at("tail2.fds"), &notes);
  EXPECT_TRUE(notes.empty());
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0].bytes, Bytes(fds.begin() + 16, fds.end()));

  // A full FDS side has no room left for twenty files' checksums in QD.
  SideSpec full = sideWithFiles(std::vector<int>(20, 3254));
  writeFile(at("full.fds"), fdsFile({full}, true));
  ImageSides image;
  std::string error;
  ASSERT_TRUE(readImageSides(at("full.fds"), image, error)) << error;
  std::vector<ConvertedFile> files;
  EXPECT_FALSE(convertImage(image, ImageForm::Qd, at("full.qd"), files, notes, error));
  EXPECT_EQ(error, "disk 1 side A does not fit a QD side: its blocks and their checksums need 65562 bytes, more than 65536");
  Bytes qd(kQdSideSize);
  EXPECT_FALSE(qdSideFromFds(fdsSide(full).data(), qd.data(), error));

  writeFile(at("notes.txt"), Bytes(100, 'x'));
  EXPECT_FALSE(readImageSides(at("notes.txt"), image, error));
  EXPECT_EQ(error, at("notes.txt") + " is not a disk image (an FDS, QD or Game Doctor file)");
  EXPECT_FALSE(readImageSides(at("missing.fds"), image, error));
}

}  // namespace
