// MFM write streams from track images and RAW files.

#include <gtest/gtest.h>

#include <random>

#include "core/log.h"
#include "disk/side.h"
#include "disk/track_decode.h"
#include "disk/write_stream.h"
#include "gadget_fixture.h"
#include "side_builder.h"

namespace {

// The MFM rule bit by bit: clock cell then data cell, 0 = a transition.
Bytes mfmOf(const Bytes& data) {
  Bytes out(2 * data.size(), 0);
  bool previous = false;
  int cell = 0;
  auto put = [&](bool transition) {
    if (!transition) out[cell / 8] |= static_cast<uint8_t>(1u << (cell % 8));
    ++cell;
  };
  for (uint8_t byte : data) {
    for (int k = 0; k < 8; ++k) {
      bool bit = (byte >> k) & 1;
      put(!bit && !previous);
      put(bit);
      previous = bit;
    }
  }
  return out;
}

Bytes stream(int length) { return Bytes(writeBuffer().begin(), writeBuffer().begin() + length); }

// The side in a RAW read: symbols from a lead-in through the blocks.
Bytes rawSymbols(const SideSpec& spec) { return fluxOf(trackOf(spec, 3000), 400); }

Bytes decodeFds(const Bytes& symbols) {
  const uint8_t* result = nullptr;
  setLogSink([](const char*) {});
  int n = block_decode(kFormatFds, &result, symbols.data(), static_cast<int>(symbols.size()));
  resetLog();
  return Bytes(result, result + n);
}

TEST(WriteStream, TrackBytesFollowTheMfmRule) {
  Bytes zeros(kLeadInBytes, 0);
  EXPECT_EQ(trackToWriteStream(zeros.data(), kLeadInBytes), 2 * kLeadInBytes);
  EXPECT_EQ(stream(2 * kLeadInBytes), Bytes(2 * kLeadInBytes, 0xAA));
  const Bytes afterOne{0x80, 0x00}, afterZero{0x7F, 0x00};
  trackToWriteStream(afterOne.data(), 2);
  EXPECT_EQ(stream(4)[2], 0xAB);
  EXPECT_EQ(stream(4)[3], 0xAA);
  trackToWriteStream(afterZero.data(), 2);
  EXPECT_EQ(stream(4)[2], 0xAA);
  std::mt19937 random(7);
  Bytes data(5000);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  int length = trackToWriteStream(data.data(), static_cast<int>(data.size()));
  EXPECT_EQ(stream(length), mfmOf(data));
  EXPECT_GE(writeBuffer().size(), static_cast<size_t>(length + 255));
}

TEST(WriteStream, RawFilesOfBothFormatsReplayTheRead) {
  SideSpec spec = sideWithFiles({100, 7});
  Bytes symbols = rawSymbols(spec);
  Bytes packed = packRaw(symbols);
  std::string out;
  int length = 0;
  out = traceOf([&] { length = rawToWriteStream(static_cast<int>(packed.size()), packed.data()); });
  EXPECT_EQ(out, "");
  ASSERT_GT(length, 6752);
  EXPECT_EQ(stream(6752), Bytes(6752, 0xAA));  // the lead-in
  EXPECT_GE(writeBuffer().size(), static_cast<size_t>(length + 255));
  EXPECT_EQ(decodeFds(fluxOfStream(writeBuffer().data(), length)), fdsSide(spec));

  // One duration count per interval, in a file longer than 196,608 bytes.
  const uint8_t durations[3] = {64, 96, 136};
  Bytes old(196609, 64);
  for (size_t i = 0; i < symbols.size(); ++i) old[i] = durations[symbols[i]];
  out = traceOf([&] { length = rawToWriteStream(static_cast<int>(old.size()), old.data()); });
  EXPECT_EQ(out, "old raw format\n");
  EXPECT_EQ(decodeFds(fluxOfStream(writeBuffer().data(), length)), fdsSide(spec));
}

TEST(WriteStream, RawFilesWithoutASideStartGiveNothing) {
  struct Row {
    const char* what;
    Bytes file;
  } rows[] = {
      {"empty", {}},
      {"no header pattern", Bytes(1000, 0x00)},
      {"packed at the size limit", Bytes(196608, 0x55)},
      {"old format", Bytes(196609, 200)},
  };
  for (const Row& row : rows) {
    int length = -1;
    traceOf([&] { length = rawToWriteStream(static_cast<int>(row.file.size()), row.file.data()); });
    EXPECT_EQ(length, 0) << row.what;
  }
}

// RAW and BIN files hold the rest of the revolution after the side; what
// must reach the disk ends with the last block's checksum.
TEST(WriteStream, TheSidesDataEndsWithItsLastChecksum) {
  for (const SideSpec& spec : {sideWithFiles({}), sideWithFiles({1}), sideWithFiles({100, 7, 3000})}) {
    std::string files = std::to_string(spec.files.size()) + " files";
    // A track image: blocks with gaps, then what the drive read after them.
    Bytes track = trackOf(spec, 20000);
    int blocksEnd = 20000;
    while (track[blocksEnd - 1] == 0xFF) --blocksEnd;
    blocksEnd -= 112;  // the gap after the last block
    Bytes bin(track.begin(), track.begin() + blocksEnd);
    bin.insert(bin.end(), 500, 0x00);
    for (int i = 0; i < 3000; ++i) bin.push_back(static_cast<uint8_t>(i * 37));
    EXPECT_EQ(trackDataEnd(bin.data(), static_cast<int>(bin.size())), blocksEnd) << files;
    // Cut inside the last block: only the blocks before it are whole.
    EXPECT_LT(trackDataEnd(bin.data(), blocksEnd - 1), blocksEnd) << files;

    // A RAW read with noise after the side: the stream cut at its data end
    // still holds the whole side, and the noise lies beyond it.
    Bytes symbols = fluxOf(Bytes(track.begin(), track.begin() + blocksEnd + 112), 400);
    std::mt19937 random(11);
    for (int i = 0; i < 8000; ++i) symbols.push_back(static_cast<uint8_t>(random() % 3));
    Bytes packed = packRaw(symbols);
    int length = 0;
    traceOf([&] { length = rawToWriteStream(static_cast<int>(packed.size()), packed.data()); });
    int dataEnd = writeStreamDataEnd();
    EXPECT_LT(dataEnd, length - 1000) << files;
    EXPECT_EQ(decodeFds(fluxOfStream(writeBuffer().data(), dataEnd)), fdsSide(spec)) << files;
    // A track is data throughout.
    EXPECT_EQ(trackToWriteStream(track.data(), 100), 200);
    EXPECT_EQ(writeStreamDataEnd(), 200);
  }
}

}  // namespace
