// A whole read as a BIN image, with the trace's account of gaps and blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <sstream>

#include "core/log.h"
#include "disk/read_analysis.h"
#include "disk/side.h"
#include "disk/track_decode.h"
#include "disk/track_encode.h"
#include "gadget_fixture.h"
#include "side_builder.h"

namespace {

struct Analysis {
  std::string trace;
  Bytes bin;
};

// bytes: the caller's image buffer, as it is before the call and after it.
Analysis analyseInto(Bytes symbols, std::vector<uint8_t>& bytes) {
  Analysis a;
  int length = 0;
  a.trace = traceOf([&] { symbolsToBin(symbols.data(), static_cast<int>(symbols.size()), bytes, length); });
  a.bin.assign(bytes.begin(), bytes.begin() + length);
  return a;
}

Analysis analyse(Bytes symbols) {
  std::vector<uint8_t> bytes;
  return analyseInto(std::move(symbols), bytes);
}

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::vector<std::string> blockLines(const std::string& trace) {
  std::vector<std::string> out;
  std::istringstream in(trace);
  std::string line;
  static const std::regex block("^[0-9]+:[0-9A-F]+ .*");
  while (std::getline(in, line))
    if (std::regex_match(line, block)) out.push_back(line);
  return out;
}

class ReadAnalysisTest : public testing::Test {
 protected:
  void SetUp() override { resetReadAnalysis(); }
};

TEST_F(ReadAnalysisTest, ACleanReadBecomesAlignedBlocksWithoutComplaints) {
  SideSpec spec = sideWithFiles({20, 300});
  // The read ends with the last gap: 0xFF after it would read as one more
  // (bad) block start.
  const int used = 288 + (21 + 246) + (301 + 246);
  Analysis a = analyse(fluxOf(trackOf(spec, used), 400));
  EXPECT_EQ(countOf(a.trace, "header at "), 1);
  EXPECT_EQ(countOf(a.trace, "crc found "), 6);
  EXPECT_EQ(countOf(a.trace, "mark gap "), 7) << a.trace;  // the lead-in and every block start
  std::vector<std::string> lines = blockLines(a.trace);
  ASSERT_EQ(lines.size(), 6u);
  const char* types = "123434";
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].substr(0, lines[i].find(' ')), std::to_string(i + 1) + ":" + types[i]);
    EXPECT_EQ(lines[i].find(", "), std::string::npos) << lines[i];
  }
  // Written back from the BIN file, the side reads as it was.
  std::vector<uint8_t> track(kWriteTrackSize);
  int fromBin = binToTrack(a.bin.data(), static_cast<int>(a.bin.size()), track.data());
  ASSERT_GT(fromBin, 0);
  EXPECT_EQ(track[0], 0x80);
  const uint8_t* result = nullptr;
  Bytes again = fluxOf(Bytes(track.begin(), track.begin() + fromBin), 400);
  setLogSink([](const char*) {});
  EXPECT_EQ(block_decode(kFormatFds, &result, again.data(), static_cast<int>(again.size())), 65500);
  resetLog();
  EXPECT_EQ(Bytes(result, result + 65500), fdsSide(spec));

  // A read of the same disk right after: its first block starts a new account.
  Analysis second = analyse(fluxOf(trackOf(spec, used), 400));
  lines = blockLines(second.trace);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].substr(0, 4), "7:1 ");
  EXPECT_EQ(lines[0].find("wrong filetype"), std::string::npos);
}

TEST_F(ReadAnalysisTest, DamagedBlocksAreNamed) {
  SideSpec spec = sideWithFiles({20, 8});
  Bytes track = trackOf(spec, 2500);
  track[288 + 3] ^= 0x01;  // first file header: its checksum never closes
  size_t secondHeader = 288 + 21 + 246;
  track[secondHeader + 1] = 0x07;  // no such block type
  Analysis a = analyse(fluxOf(track, 400));
  EXPECT_EQ(countOf(a.trace, "crc found "), 4);
  EXPECT_NE(a.trace.find(", bad CRC"), std::string::npos) << a.trace;
  EXPECT_NE(a.trace.find(":7 bad block ("), std::string::npos) << a.trace;
}

TEST_F(ReadAnalysisTest, WithoutTheHeaderOnlyMarkedGapsStartBlocks) {
  SideSpec spec = sideWithFiles({20});
  Analysis a = analyse(fluxOf(trackOf(spec, 1500), 9000));  // the pattern lies past 65,536
  EXPECT_EQ(countOf(a.trace, "header at "), 0);
  EXPECT_EQ(countOf(a.trace, "crc found "), 0);
  EXPECT_EQ(countOf(a.trace, "mark gap "), 1);
  EXPECT_EQ(blockLines(a.trace).size(), 1u);
}

TEST_F(ReadAnalysisTest, AGlitchBeforeALongRunOfZerosMarksAGap) {
  Bytes symbols = symbolsFrom("0000" "3" "0001" + std::string(20, '0') + "1");
  std::string out = traceOf([&] { markGap(symbols.data(), 25); });
  EXPECT_EQ(out, "mark gap 9-19\n");  // markGap alone: the run before 0x19
  symbols = symbolsFrom("0000" "3" "0001" + std::string(20, '0') + "1");
  Analysis a = analyse(symbols);
  EXPECT_NE(a.trace.find("mark gap 9-19\n"), std::string::npos) << a.trace;
}

// The block counter runs on from read to read; the rest of a line must not.
std::string withoutCounts(const std::string& trace) {
  static const std::regex count("^[0-9]+:");
  std::istringstream in(trace);
  std::string out, line;
  while (std::getline(in, line)) out += std::regex_replace(line, count, "#:") + "\n";
  return out;
}

TEST_F(ReadAnalysisTest, AReadCutInsideABlockIsCheckedAgainstZerosWhateverCameBefore) {
  // The second file's data block starts at 686 and takes 301 bytes and its
  // checksum: cut at 836, its check reaches past the end of the read, where
  // an earlier read of the same disk decoded the rest of it.
  SideSpec spec = sideWithFiles({20, 300});
  const Bytes whole = fluxOf(trackOf(spec, 1102), 400);
  const Bytes cut = fluxOf(trackOf(spec, 836), 400);
  Analysis fresh = analyse(cut);
  std::vector<std::string> lines = blockLines(fresh.trace);
  ASSERT_EQ(lines.size(), 6u) << fresh.trace;
  EXPECT_NE(lines.back().find(", bad CRC"), std::string::npos) << lines.back();

  struct Row {
    const char* before;
    std::function<void(std::vector<uint8_t>&)> action;
  } rows[] = {
      {"nothing, a vector of garbage", [](std::vector<uint8_t>& bytes) { bytes.assign(kBinBufferSize + 70000, 0xA5); }},
      {"a whole read into the same vector", [&](std::vector<uint8_t>& bytes) { analyseInto(whole, bytes); }},
      {"a whole read into another vector", [&](std::vector<uint8_t>&) { analyse(whole); }},
      {"a whole read, then the cut one", [&](std::vector<uint8_t>& bytes) {
         analyseInto(whole, bytes);
         analyseInto(cut, bytes);
       }},
  };
  for (const Row& row : rows) {
    resetReadAnalysis();
    std::vector<uint8_t> bytes;
    row.action(bytes);
    Analysis again = analyseInto(cut, bytes);
    EXPECT_EQ(withoutCounts(again.trace), withoutCounts(fresh.trace)) << row.before;
    EXPECT_EQ(again.bin, fresh.bin) << row.before;
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kBinBufferSize)) << row.before;
    EXPECT_TRUE(std::all_of(bytes.begin() + fresh.bin.size(), bytes.end(), [](uint8_t b) { return b == 0; }))
        << row.before;
  }
}

TEST(CrcEnd, ClosesAfterTheChecksumWhenAGapAndMarkFollow) {
  SideSpec spec = sideWithFiles({});
  Bytes symbols = fluxOf(trackOf(spec, 500), 200);
  int h = findHeaderPattern(symbols.data(), static_cast<int>(symbols.size()));
  ASSERT_GT(h, 0);
  int end = findCrcEnd(symbols.data(), h + 1, static_cast<int>(symbols.size()));
  EXPECT_GT(end, h + 400);
  // With the checksum damaged it never closes before the data runs out.
  Bytes track = trackOf(spec, 500);
  track[57] ^= 0xFF;
  symbols = fluxOf(track, 200);
  EXPECT_EQ(findCrcEnd(symbols.data(), h + 1, h + 500), 0);
}

}  // namespace
