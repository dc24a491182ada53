// Flash operations of the full command set against the virtual gadget.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "device/connection.h"
#include "device/flash.h"
#include "gadget_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// File-level because the progress callback is a plain function with no context argument. SetUp
// clears it so that one test's values don't carry into the next.
std::vector<float> progress;
void keepProgress(float value) { progress.push_back(value); }

class FlashTest : public GadgetTest {
 protected:
  // The base fixture has to start the gadget before open() can find it. A fatal failure here keeps
  // the test body from running, so tests can use *connection without checking it.
  void SetUp() override {
    GadgetTest::SetUp();
    ASSERT_TRUE(open());
    progress.clear();
  }
  // The bytes run 1, 14, 27 and so on. As 13 is odd, each aligned 256 bytes hold every value once,
  // so no page is all 0xFF and skipped by the page counts below.
  std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 13 + 1);
    return data;
  }
  const uint8_t* memory(uint32_t address) { return gadget::chip().memory.data() + address; }
  size_t count(const std::string& line) {
    Lines log = requestLog();
    return std::count(log.begin(), log.end(), line);
  }
  size_t countPrefix(const std::string& prefix) {
    size_t n = 0;
    // With start position 0, rfind matches at the front of the line or not at all, and the
    // comparison adds 1 or 0.
    for (const std::string& line : requestLog()) n += line.rfind(prefix, 0) == 0;
    return n;
  }
};

TEST_F(FlashTest, PageProgramRefusesUnalignedAddressesAndSkipsErasedPages) {
  std::vector<uint8_t> page(256, 0xFF);
  EXPECT_EQ(traceOf([&] { EXPECT_FALSE(pageProgram(*connection, 0x10080, page.data())); }),
            "unaligned pageProgram.\n");
  // Programming can only clear bits, so an all-0xFF page succeeds without a request.
  EXPECT_TRUE(pageProgram(*connection, 0x10000, page.data()));
  EXPECT_TRUE(gadget::requests().empty());
  EXPECT_EQ(traceOf([&] { EXPECT_FALSE(pageWrite(*connection, 0x10001, page.data())); }),
            "unaligned pageWrite.\n");
}

TEST_F(FlashTest, FlashWriteErasesAsItGoesAndReportsProgress) {
  std::vector<uint8_t> data = pattern(8192);
  ProgressSpan span{keepProgress, 0.0f, 1.0f};
  ASSERT_TRUE(flashWrite(*connection, 0x1000, data.data(), 8192, &span));
  // The second byte is the address divided by 4096: 0x1000 gives 01 and 0x2000 gives 02.
  EXPECT_EQ(count("S 06 01 00 20"), 1u);
  EXPECT_EQ(count("S 06 02 00 20"), 1u);
  EXPECT_EQ(countPrefix("S 06"), 2u);
  EXPECT_EQ(countPrefix("S 05 02"), 32u);
  ASSERT_EQ(progress.size(), 32u);
  // Each of the 32 pages (8192 / 256) reports its start, so the values run from 0 to 31/32 and the
  // span's end, 1.0, is not among them.
  for (int k = 0; k < 32; ++k) EXPECT_FLOAT_EQ(progress[k], k / 32.0f);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), memory(0x1000)));
}

TEST_F(FlashTest, FlashWriteErasesTheWholeFirstSectorAndWritesWholePages) {
  std::fill(gadget::chip().memory.begin() + 0x1000, gadget::chip().memory.begin() + 0x2000, 0);
  // The buffer must hold 512 bytes although 300 are asked for, since the write rounds up to whole
  // pages.
  std::vector<uint8_t> data = pattern(512);
  ASSERT_TRUE(flashWrite(*connection, 0x1100, data.data(), 300, nullptr));
  EXPECT_EQ(memory(0x1000)[0], 0xFF);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), memory(0x1100)));  // two whole pages
  EXPECT_EQ(memory(0x1300)[0], 0xFF);
  EXPECT_EQ(countPrefix("S 05 02"), 2u);
}

TEST_F(FlashTest, FlashReadFetches255BytesAReport) {
  std::vector<uint8_t> data = pattern(4096);
  std::copy(data.begin(), data.end(), gadget::chip().memory.begin() + 0x7000);
  std::vector<uint8_t> got(4096 + 255);
  ASSERT_TRUE(flashRead(*connection, got.data(), 0x7000, 4096));
  Lines log = requestLog();
  // One command, then 17 reads: 4096 = 16 x 255 + 16, so the last report carries 16 bytes.
  ASSERT_EQ(log.size(), 18u);
  EXPECT_EQ(log[0], "S 04 04 FF 03 03 00 70 00");
  EXPECT_EQ(count("G 01/256"), 16u);
  EXPECT_EQ(log.back(), "G 02/256");
  EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
}

TEST_F(FlashTest, FourByteAddressesOnALargeFlash) {
  startGadget(configWithChip(0xEF, 0x40, 0x19));
  gadget::chip().fourBytePowerUp = true;
  // The power-up mode must be set before this call, and the new gadget needs its own open().
  gadget::chipPowerUp(gadget::chip());
  ASSERT_TRUE(open());
  std::vector<uint8_t> data = pattern(256);
  ASSERT_TRUE(flashWrite(*connection, 0x1FFF000, data.data(), 256, nullptr));
  EXPECT_EQ(gadget::chip().memory[0x1FFF000], data[0]);
  uint8_t got[2];
  ASSERT_TRUE(flashRead(*connection, got, 0x1FFF000, 2));
  // The read itself is the last request, so its command is one before it. The address needs 25
  // bits and takes four bytes, making the length 05 where a three-byte address gives 04.
  EXPECT_EQ(requestLog()[requestLog().size() - 2], "S 04 05 02 03 03 01 FF F0 00");
  EXPECT_EQ(got[1], data[1]);
}

TEST_F(FlashTest, ErasesWaitForTheChip) {
  std::fill(gadget::chip().memory.begin(), gadget::chip().memory.begin() + 0x20000, 0);
  uint64_t start = gadget::nowMicros();
  // An address inside a sector erases all of it: 0x5123 clears 0x5000 to 0x5FFF and leaves 0x6000
  // alone.
  ASSERT_TRUE(sectorErase(*connection, 0x5123));
  EXPECT_GE(gadget::nowMicros() - start, 45000u);
  EXPECT_EQ(memory(0x5000)[0], 0xFF);
  EXPECT_EQ(memory(0x6000)[0], 0x00);
  start = gadget::nowMicros();
  ASSERT_TRUE(blockErase(*connection, 0x10000));
  EXPECT_GE(gadget::nowMicros() - start, 150000u);
  EXPECT_EQ(memory(0x1FFFF)[0], 0xFF);
  EXPECT_EQ(count("S 06 10 00 D8"), 1u);
}

TEST_F(FlashTest, WaitReadyGivesUpOnAChipThatStaysBusy) {
  gadget::chip().stuckBusy = true;
  uint64_t start = gadget::nowMicros();
  EXPECT_FALSE(waitReady(*connection, 800));
  uint64_t waited = gadget::nowMicros() - start;
  EXPECT_GE(waited, 800000u);
  // The timeout is in milliseconds, and polling may overrun it by less than 3 ms.
  EXPECT_LT(waited, 803000u);
  EXPECT_EQ(requestLog().back(), "S 04 00 00 00");
  EXPECT_FALSE(sectorErase(*connection, 0));
}

TEST_F(FlashTest, PageWriteOnAPageErasableChip) {
  gadget::Config config;
  config.chip = gadget::chipPageErasable();
  startGadget(config);
  ASSERT_TRUE(open());
  std::fill(gadget::chip().memory.begin(), gadget::chip().memory.begin() + 512, 0);
  std::vector<uint8_t> data(256, 0xFF);
  data[0] = 0x42;
  ASSERT_TRUE(pageWrite(*connection, 0x100, data.data()));
  EXPECT_EQ(memory(0x100)[0], 0x42);
  // The page held zeros, so 0xFF here proves an erase, and the zero at address 0 proves that it
  // spared the neighbouring page.
  EXPECT_EQ(memory(0x101)[0], 0xFF);
  EXPECT_EQ(memory(0x0)[0], 0x00);
}

TEST_F(FlashTest, AnUnpluggedGadgetFailsTheWrite) {
  std::vector<uint8_t> data = pattern(8192);
  gadget::unplugAfter(10);
  EXPECT_FALSE(flashWrite(*connection, 0, data.data(), 8192, nullptr));
  gadget::plug();
  ASSERT_TRUE(open());
  gadget::failNth(gadget::RequestKind::SendFeature, 0x05, 3);
  EXPECT_FALSE(flashWrite(*connection, 0, data.data(), 8192, nullptr));
  EXPECT_EQ(countPrefix("S 05 02"), 3u);  // two programmed, the refused third, no more
}

}  // namespace
