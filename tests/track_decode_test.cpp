// Flux symbols back to blocks: the round trips through every form the tool
// converts between, the per-block account in the log, and damaged reads.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/log.h"
#include "disk/side.h"
#include "disk/track_decode.h"
#include "disk/track_encode.h"
#include "disk/write_stream.h"
#include "gadget_fixture.h"
#include "side_builder.h"

namespace {

class DecodeTest : public testing::Test {
 protected:
  void SetUp() override {
    captureLog();
  }
  void TearDown() override { resetLog(); }
  // Decodes; the result bytes, empty when the decode failed.
  Bytes decode(int format, const Bytes& symbols) {
    const uint8_t* result = nullptr;
    int n = block_decode(format, &result, symbols.data(), static_cast<int>(symbols.size()));
    return Bytes(result, result + n);
  }
};

// A slot as the flash store holds it, with the header area zeroed as the
// decoder's lead-in.
std::vector<uint8_t> slotOf(const uint8_t* track, int used) {
  std::vector<uint8_t> slot(kTrackSlotSize, 0xFF);
  std::fill(slot.begin(), slot.begin() + kSlotHeaderSize, 0);
  std::copy(track, track + used, slot.begin() + kSlotHeaderSize);
  return slot;
}

struct RoundTrip {
  const char* name;
  std::vector<int> sizes;
};

const RoundTrip kSides[] = {
    {"empty side", {}},
    {"one file of size 0", {0}},
    {"many files", {1, 2, 3, 100, 255, 256, 257, 1000, 4096, 8192, 16, 0}},
    // 17 files whose last checksum ends exactly at the end of the track area.
    {"a side that exactly fills the track area",
     {4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000,
      4000, 1001}},
};

TEST_F(DecodeTest, EverySideSurvivesEveryForm) {
  for (size_t i = 0; i < std::size(kSides); ++i) {
    const RoundTrip& row = kSides[i];
    SCOPED_TRACE(testing::Message() << "side " << i << " (" << row.name
                                    << "); rerun: --gtest_filter=DecodeTest.EverySideSurvivesEveryForm");
    SideSpec spec = sideWithFiles(row.sizes, 1, 2);
    Bytes fds = fdsSide(spec), gd = gdSide(spec);
    bool fitsFds = spec.files.empty() || fds[fds.size() - 1] == 0;
    std::vector<uint8_t> track(kWriteTrackSize);

    // Block form -> track -> slot symbols -> block form, as the store saves a game.
    int used = fdsSideToTrack(track.data(), fds.data(), kTrackAreaSize);
    ASSERT_GT(used, 0);
    if (i == std::size(kSides) - 1) {
      EXPECT_EQ(used, kTrackAreaSize);
    }
    std::vector<uint8_t> slot = slotOf(track.data(), used);
    trackToSymbols(slot.data());
    Bytes symbols(symbolBuffer(), symbolBuffer() + kSlotSymbols);
    if (fitsFds) {
      EXPECT_EQ(decode(kFormatFds, symbols), fds);
    }

    // Game Doctor form -> track -> symbols -> Game Doctor form.
    used = gdSideToTrack(track.data(), gd.data(), kTrackAreaSize, static_cast<int>(gd.size()));
    ASSERT_GT(used, 0);
    slot = slotOf(track.data(), used);
    trackToSymbols(slot.data());
    symbols.assign(symbolBuffer(), symbolBuffer() + kSlotSymbols);
    EXPECT_EQ(decode(kFormatGameDoctor, symbols), gd);

    // Track -> MFM write stream -> what a drive reads back -> block form.
    std::vector<uint8_t> withLeadIn(kLeadInBytes, 0);
    withLeadIn.insert(withLeadIn.end(), track.begin(), track.begin() + used);
    int length = trackToWriteStream(withLeadIn.data(), static_cast<int>(withLeadIn.size()));
    EXPECT_EQ(decode(kFormatGameDoctor, fluxOfStream(writeBuffer().data(), length)), gd);
    if (fitsFds) {
      EXPECT_EQ(decode(kFormatFds, fluxOf(trackOf(spec, kTrackAreaSize))), fds);
    }
  }
}

TEST_F(DecodeTest, LogsEveryBlockAndTheFileSummary) {
  SideSpec spec = sideWithFiles({10});
  Bytes result = decode(kFormatFds, fluxOf(trackOf(spec, 2000)));
  EXPECT_EQ(capturedLog(),
            "Block 1, 0000-0037: Disk 1 side A\n"
            "Block 2, 0038-0039: 1 files\n"
            "Block 3, 003A-0049: File 0, PRG @ 6000(A)\n"
            "Block 4, 004A-0054: data\n"
            "1 file read\n");
  EXPECT_EQ(decode(kFormatGameDoctor, fluxOf(trackOf(spec, 2000))).size(), 96u);
}

TEST_F(DecodeTest, FileCountsThatDisagreeWithTheBlocks) {
  struct Row {
    int announced;
    int held;
    const char* summary;
  } rows[] = {{5, 6, "6 files read\n"}, {5, 4, "4 files read (1 missing?)\n"}};
  for (const Row& row : rows) {
    SideSpec spec = sideWithFiles(std::vector<int>(row.held, 3));
    spec.announcedFiles = row.announced;
    capturedLog().clear();
    EXPECT_EQ(decode(kFormatFds, fluxOf(trackOf(spec, 8000))), fdsSide(spec));
    EXPECT_NE(capturedLog().find(row.summary), std::string::npos) << capturedLog();
  }
}

TEST_F(DecodeTest, ABadChecksumEndsTheFileListButKeepsTheDamagedBlock) {
  SideSpec spec = sideWithFiles({8, 8});
  Bytes track = trackOf(spec, 4000);
  size_t secondData = 288 + 9 + 246 + 131;  // the second file's type-4 mark
  track[secondData + 3] ^= 0x10;
  Bytes result = decode(kFormatFds, fluxOf(track));
  Bytes good = fdsSide(spec);
  size_t damaged = 58 + 16 + 9 + 16;  // where the damaged block landed
  EXPECT_TRUE(std::equal(good.begin(), good.begin() + damaged, result.begin()));
  EXPECT_EQ(result[damaged + 2], good[damaged + 2] ^ 0x10);
  EXPECT_NE(capturedLog().find("Block 4, 0063-006B: data\nBad CRC\n1 file read (1 missing?)\n"),
            std::string::npos) << capturedLog();
}

TEST_F(DecodeTest, ReadsThatCannotBeDecoded) {
  SideSpec spec = sideWithFiles({4});
  Bytes good = fluxOf(trackOf(spec, 2000), 300);
  Bytes early = symbolsFrom(std::string(700, '0') + kHeaderSymbols + "00000000");
  Bytes track = trackOf(spec, 2000);
  // The read ends three bytes into the file count block.
  Bytes badCount = fluxOf(Bytes(track.begin(), track.begin() + 175), 300);
  track[20] ^= 1;
  Bytes badInfo = fluxOf(track, 300);
  struct Row {
    const char* what;
    Bytes symbols;
    const char* log;
  } rows[] = {
      {"no symbols", {}, "Disk header missing\n"},
      {"header pattern too early", early, "Disk header missing\n"},
      {"damaged disk information", badInfo, "Block 1, 0000-0037: Disk 1 side A\nBad CRC\n"},
      {"file count block cut off", badCount, "Block 1, 0000-0037: Disk 1 side A\n"},
  };
  for (const Row& row : rows) {
    capturedLog().clear();
    EXPECT_TRUE(decode(kFormatFds, row.symbols).empty()) << row.what;
    EXPECT_EQ(capturedLog(), row.log) << row.what;
  }
}

TEST_F(DecodeTest, SidesLargerThanTheForms) {
  // More than 65,500 bytes of blocks: the FDS form keeps what fits and warns;
  // more than the block buffer: the rest is left out.
  SideSpec big = sideWithFiles({40000, 27000});
  Bytes result = decode(kFormatFds, fluxOf(trackOf(big, 80000)));
  EXPECT_EQ(result.size(), 65500u);
  EXPECT_NE(capturedLog().find("2 files read\nWarning! Data lost, disk exceeds max .FDS size (save as Game Doctor?)\n"),
            std::string::npos) << capturedLog();
  capturedLog().clear();
  SideSpec huge = sideWithFiles({40000, 40000});
  result = decode(kFormatGameDoctor, fluxOf(trackOf(huge, 90000)));
  // The second file's header was read, its data was not.
  EXPECT_EQ(result.size(), 3u + 58 + 4 + 18 + 40003 + 18);
  EXPECT_NE(capturedLog().find("block_decode() out of space(?" "?)\n1 file read (1 missing?)\n"),
            std::string::npos) << capturedLog();
}

TEST_F(DecodeTest, TrackToSymbolsEndsInTheFill) {
  std::vector<uint8_t> slot(kTrackSlotSize, 0xFF);
  std::fill(slot.begin(), slot.begin() + kSlotHeaderSize, 0);
  trackToSymbols(slot.data());
  const uint8_t* s = symbolBuffer();
  EXPECT_EQ(s[0], 1);  // from the bit before, which counts as 1
  EXPECT_EQ(s[1], 0);  // lead-in zeros: one bit time each
  EXPECT_EQ(s[kSlotSymbols - 1], 3);
  EXPECT_EQ(decode(kFormatFds, Bytes(s, s + kSlotSymbols)).size(), 0u);
}

}  // namespace

namespace {

// Two threads decode different sides at once, as the Disk tab's read and PC
// Load's store of a saved side may: neither sees the other's blocks.
TEST(DecodeThreadsTest, ThreadsDecodeApartFromEachOther) {
  setLogSink([](const char*) {});
  Bytes sides[2] = {fdsSide(sideWithFiles({3000, 200}, 0)), fdsSide(sideWithFiles({50, 50, 9000}, 1))};
  Bytes flux[2] = {fluxOf(trackOf(sideWithFiles({3000, 200}, 0), kTrackAreaSize)),
                   fluxOf(trackOf(sideWithFiles({50, 50, 9000}, 1), kTrackAreaSize))};
  int mismatches[2] = {0, 0};
  auto decodeOften = [&](int which) {
    for (int pass = 0; pass < 20; ++pass) {
      const uint8_t* result = nullptr;
      int n = block_decode(kFormatFds, &result, flux[which].data(), static_cast<int>(flux[which].size()));
      if (Bytes(result, result + n) != sides[which]) ++mismatches[which];
    }
  };
  std::thread other(decodeOften, 1);
  decodeOften(0);
  other.join();
  resetLog();
  EXPECT_EQ(mismatches[0], 0);
  EXPECT_EQ(mismatches[1], 0);
}

}  // namespace
