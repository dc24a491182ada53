// Reports and basic-set operations against the virtual gadget: what goes
// over the wire, what comes back, and the requests refused before sending.

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "core/log.h"
#include "device/connection.h"
#include "device/request_retry.h"
#include "device/transport.h"
#include "gadget_fixture.h"
#include "hid/hid.h"
#include "side_builder.h"

namespace {

using Lines = std::vector<std::string>;

// Opens a connection to the virtual gadget before each test and captures the log only afterwards.
// The tests then compare requestLog() with the reports they expect: S with the bytes sent, G with
// the id and size fetched, W for a write.
class TransportTest : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    ASSERT_TRUE(open());
    captureLog();
  }
};

TEST_F(TransportTest, SpiWriteSendsAtMostSixtyBytes) {
  // One byte too many: of a report's 64 bytes, the id, the count and two flags take 4, so 60 are
  // left for data.
  std::vector<uint8_t> data(61, 0x9F);
  std::string out = traceOf([&] { EXPECT_FALSE(dev_spiWrite(*connection, 61, data.data(), true, true)); });
  EXPECT_EQ(out, "Write too big.\n");
  EXPECT_TRUE(gadget::requests().empty());
  EXPECT_TRUE(dev_spiWrite(*connection, 60, data.data(), true, false));
  ASSERT_EQ(gadget::requests().size(), 1u);
  EXPECT_EQ(gadget::requests()[0].length, 64u);
}

TEST_F(TransportTest, TooLargeRequestsAreRefusedBeforeSending) {
  uint8_t buffer[64] = {};
  const uint8_t command[6] = {0x03};
  EXPECT_EQ(traceOf([&] { EXPECT_FALSE(dev_spiCommand(*connection, command, 6, 1)); }), "Write too big.\n");
  // The opcode is sent before the length is checked, so this refused read still leaves one report
  // in the log.
  EXPECT_EQ(traceOf([&] { EXPECT_FALSE(oldSpi_readReg(*connection, 0x05, buffer, 64)); }), "Read too big.\n");
  std::vector<uint8_t> page(10, 0);
  // 0x1F8 is byte 248 of its 256-byte page, and 248 + 10 = 258 runs past the end. Not even the
  // write enable is sent.
  EXPECT_EQ(traceOf([&] { EXPECT_FALSE(oldSpi_pageProgram(*connection, 10, 0x1F8, page.data())); }),
            "pageProgram overflow.\n");
  // Only the register read's opcode went out.
  EXPECT_EQ(requestLog(), Lines({"S 03 01 01 01 05"}));
}

TEST_F(TransportTest, RamUploadAnnouncesThenSendsEvenPieces) {
  // One byte more than the 121 uploaded below: an odd last piece is rounded up to an even count,
  // so the upload also takes the byte after the given length.
  std::vector<uint8_t> data(122);
  std::iota(data.begin(), data.end(), 0);
  ASSERT_TRUE(dev_ramUpload(*connection, data.data(), 5));
  ASSERT_EQ(requestLog().size(), 2u);
  // The announcement is a piece of length 0 with the total where the offset goes, low byte first.
  // It keeps the odd 5, while the piece after it carries 6 bytes.
  EXPECT_EQ(requestLog()[0], "S 07 00 05 00");
  EXPECT_EQ(requestLog()[1], "S 07 06 00 00 00 01 02 03 04 05");
  gadget::clearRequests();
  ASSERT_TRUE(dev_ramUpload(*connection, data.data(), 121));
  const auto& r = gadget::requests();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(requestLog()[0], "S 07 00 79 00");
  // 121 bytes go as 60 at offset 0, 60 at 0x3C and the last one, rounded up to 2, at 0x78 = 120.
  EXPECT_EQ(hexBytes(r[1].data.data(), 4), "07 3C 00 00");
  EXPECT_EQ(hexBytes(r[2].data.data(), 4), "07 3C 3C 00");
  EXPECT_EQ(hexBytes(r[3].data.data(), 4), "07 02 78 00");
  EXPECT_EQ(gadget::ramImage()[120], 120);
  gadget::clearRequests();
  ASSERT_TRUE(dev_ramUpload(*connection, nullptr, 0));
  EXPECT_EQ(requestLog(), Lines({"S 07 00 00 00"}));
}

TEST_F(TransportTest, HeaderListReversesTheGadgetsNumbers) {
  uint16_t entries[512] = {};
  // After the id come big-endian words, which are stored in reverse order. The count comes from
  // the answer's length: (5 - 1) / 2 = 2.
  gadget::setAnswer(0x08, {0x08, 0x00, 0x11, 0x00, 0x22});
  EXPECT_EQ(dev_headerList(*connection, entries), 2);
  EXPECT_EQ(entries[0], 0x0022);
  EXPECT_EQ(entries[1], 0x0011);
  EXPECT_EQ(requestLog(), Lines({"G 08/513"}));  // 16 MB: no second report
}

TEST_F(TransportTest, HeaderListTellsAFailedRequestFromAnEmptyList) {
  uint16_t entries[512] = {};
  gadget::setHeaderDirectory({});
  EXPECT_EQ(dev_headerList(*connection, entries), 0);
  // Refused once, the list is asked for again; refused at every try, it fails.
  gadget::failNth(gadget::RequestKind::GetFeature, 0x08, 1);
  EXPECT_EQ(dev_headerList(*connection, entries), 0);
  // Now all kRequestTries attempts are refused. The result has to be -1, because 0 already means a
  // list that was read and is empty.
  gadget::failNth(gadget::RequestKind::GetFeature, 0x08, 1, kRequestTries);
  EXPECT_EQ(dev_headerList(*connection, entries), -1);
  startGadget(configWithChip(0xEF, 0x40, 0x19));
  gadget::chip().fourBytePowerUp = true;
  gadget::chip().fourByte = true;
  ASSERT_TRUE(open());
  gadget::setHeaderDirectory({40, 56});
  gadget::failNth(gadget::RequestKind::GetFeature, 0x09, 1, kRequestTries);
  EXPECT_EQ(dev_headerList(*connection, entries), -1);  // the first part alone is no directory
}

TEST_F(TransportTest, HeaderListOfALargeFlashAsksTwice) {
  startGadget(configWithChip(0xEF, 0x40, 0x19));
  gadget::chip().fourBytePowerUp = true;
  gadget::chip().fourByte = true;
  ASSERT_TRUE(open());
  std::vector<uint16_t> sectors(512);
  std::iota(sectors.begin(), sectors.end(), 100);
  gadget::setHeaderDirectory(sectors);
  uint16_t entries[512] = {};
  EXPECT_EQ(dev_headerList(*connection, entries), 512);
  EXPECT_EQ(requestLog(), Lines({"G 08/513", "G 09/513"}));
  // A 513-byte report is the id and 256 entries, so the parts hold 100 to 355 and 356 to 611.
  // Reversing the list as a whole would put 611 here.
  EXPECT_EQ(entries[0], 355);    // each part last first
  EXPECT_EQ(entries[256], 611);
}

TEST_F(TransportTest, ReadChunkResults) {
  uint8_t chunk[254];
  gadget::setAnswer(0x11, {0x11, 0x07});
  EXPECT_EQ(dev_readChunk(*connection, chunk), 0);
  EXPECT_EQ(capturedLog(), "");
  gadget::setAnswer(0x11, {0x11, 0x07, 0xAB, 0xCD});
  EXPECT_EQ(dev_readChunk(*connection, chunk), 2);
  EXPECT_EQ(chunk[1], 0xCD);
  // Two bytes come before the data, so this answer is too short even for an empty chunk. The
  // request itself went through, which leaves the error text empty.
  gadget::setAnswer(0x11, {0x11});
  EXPECT_EQ(dev_readChunk(*connection, chunk), -1);
  EXPECT_EQ(capturedLog(), "HIDAPI error ()\n");
  gadget::clearAnswer(0x11);
  capturedLog().clear();
  EXPECT_EQ(dev_readChunk(*connection, chunk), -1);  // no read started: the gadget refuses
  EXPECT_EQ(capturedLog(), "HIDAPI error (The drive is not reading.)\n");
}

TEST_F(TransportTest, EmulationReportsNeedExactLengths) {
  uint8_t map[32];
  // The id and 32 map bytes make 33; an answer one byte shorter or longer fails.
  std::vector<uint8_t> answer(33, 0);
  answer[0] = 0x23;
  answer[1] = 0x81;
  gadget::setAnswer(0x23, answer);
  EXPECT_TRUE(dev_emuDirtyMap(*connection, map));
  EXPECT_EQ(map[0], 0x81);
  answer.resize(32);
  gadget::setAnswer(0x23, answer);
  EXPECT_FALSE(dev_emuDirtyMap(*connection, map));
  answer.resize(34);
  gadget::setAnswer(0x23, answer);
  EXPECT_FALSE(dev_emuDirtyMap(*connection, map));
  uint8_t piece[256] = {};
  gadget::setWriteResult(0x22, 257);
  EXPECT_TRUE(dev_emuSend(*connection, piece));
  gadget::setWriteResult(0x22, 256);
  EXPECT_FALSE(dev_emuSend(*connection, piece));
  EXPECT_EQ(requestLog().back(), "W 22/257");
}

TEST_F(TransportTest, SmallReportsCarryTheirPayload) {
  EXPECT_TRUE(dev_erase(*connection, 0x1234, 0xD8));
  EXPECT_TRUE(dev_setInserted(*connection, true));
  EXPECT_TRUE(gadget::emulatedDiskInserted());
  EXPECT_EQ(emuReadState(*connection), 0x80);
  // The request goes out, as S 10 00 in the log shows, and the gadget is the one to refuse it.
  EXPECT_FALSE(dev_driveStart(*connection, false));  // no disk in the drive
  EXPECT_TRUE(dev_installFirmware(*connection));
  EXPECT_EQ(requestLog(), Lines({"S 06 34 12 D8", "S 20 01", "G 21/64", "S 10 00", "S F1"}));
}

TEST_F(TransportTest, OldSpiReadTakesSixtyThreeBytesAReport) {
  // From one 63-byte report to the next the pattern moves on by 63 * 7 = 441, which is 185 in a
  // byte, so a lost or repeated report shows in the comparison.
  for (int i = 0; i < 8192; ++i) gadget::chip().memory[0x3000 + i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> got(8192 + 64);
  ASSERT_TRUE(oldSpi_read(*connection, 8192, got.data(), 0x3000));
  Lines log = requestLog();
  // One report sends the command, 130 bring 63 bytes each, 8190 in all, and report 02 brings the
  // last 2.
  ASSERT_EQ(log.size(), 132u);
  EXPECT_EQ(log[0], "S 03 04 01 01 03 00 30 00");
  EXPECT_EQ(std::count(log.begin(), log.end(), "G 01/256"), 130);
  EXPECT_EQ(log.back(), "G 02/256");
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 8192, gadget::chip().memory.begin() + 0x3000));
}

TEST_F(TransportTest, OldSpiPageProgramSendsPiecesThenWaits) {
  // The opcode and three address bytes share the 60 with the data, so 56 data bytes fit in the
  // first report and the 57th needs a second.
  std::vector<uint8_t> data(57, 0x5A);
  ASSERT_TRUE(oldSpi_pageProgram(*connection, 57, 0x4000, data.data()));
  const auto& r = gadget::requests();
  // Write enable, two pieces, the status opcode, at least one status read and the closing report
  // make 6; more polls add to it.
  ASSERT_GE(r.size(), 6u);
  EXPECT_EQ(requestLog()[0], "S 03 01 01 00 06");
  // The two bytes after the count tell whether a report starts a transfer and whether the transfer
  // stays open: 01 01 here, 00 00 for the last piece, 01 00 for the write enable.
  EXPECT_EQ(hexBytes(r[1].data.data(), 8), "03 3C 01 01 02 00 40 00");
  EXPECT_EQ(requestLog()[2], "S 03 01 00 00 5A");
  EXPECT_EQ(requestLog()[3], "S 03 01 01 01 05");
  EXPECT_EQ(requestLog().back(), "S 03 00 00 00");
  EXPECT_EQ(gadget::chip().memory[0x4000 + 56], 0x5A);
  EXPECT_EQ(gadget::chip().memory[0x4000 + 57], 0xFF);
}

TEST_F(TransportTest, OldSpiWaitReadyGivesUpOnABusyChipAndClosesTheTransfer) {
  gadget::chip().stuckBusy = true;
  uint32_t before = static_cast<uint32_t>(gadget::nowMicros() / 1000);
  EXPECT_FALSE(oldSpi_waitReady(*connection, 50));
  uint32_t waited = static_cast<uint32_t>(gadget::nowMicros() / 1000) - before;
  EXPECT_GE(waited, 50u);
  EXPECT_LE(waited, 53u);
  // Giving up must still send the empty closing report, or the status read would be left open.
  EXPECT_EQ(requestLog().back(), "S 03 00 00 00");
}

TEST_F(TransportTest, FailedRequestsReportTheGadgetsErrorText) {
  uint8_t buffer[8];
  gadget::failNth(gadget::RequestKind::GetFeature, 0x02, 1);
  EXPECT_FALSE(oldSpi_readReg(*connection, 0x05, buffer, 1));
  EXPECT_STREQ(hidError(connection->info.hidDevice), "The request was refused by the device.");
  EXPECT_TRUE(oldSpi_readReg(*connection, 0x05, buffer, 1));  // nothing retries, nothing stays broken
  // One more request gets through before the gadget is gone, so the first write enable succeeds
  // and the second fails.
  gadget::unplugAfter(1);
  EXPECT_TRUE(oldSpi_writeEnable(*connection));
  EXPECT_FALSE(oldSpi_writeEnable(*connection));
  EXPECT_FALSE(dev_spiRead(*connection, buffer, 1, false));
  EXPECT_STREQ(hidError(connection->info.hidDevice), "The device is not connected.");
  // Plugged in again, the old connection stays dead until the next open.
  gadget::plug();
  EXPECT_FALSE(oldSpi_writeEnable(*connection));
  EXPECT_TRUE(open());
  EXPECT_TRUE(oldSpi_writeEnable(*connection));
}

}  // namespace

namespace {

class GadgetFaultTest : public GadgetTest {};

TEST_F(GadgetFaultTest, SeededFaultsRepeatAndTheFlashPersistsInItsFile) {
  // The same seed fails the same request again.
  std::vector<size_t> failedAt;
  for (int run = 0; run < 2; ++run) {
    startGadget(gadget::Config{});
    ASSERT_TRUE(open());
    gadget::setRandomFaults(42, 0.01);
    uint8_t status;
    // Ends at the first injected fault. The count of requests then tells which one failed, so
    // equal counts mean both runs failed at the same place.
    while (oldSpi_readReg(*connection, 0x05, &status, 1)) {
    }
    failedAt.push_back(gadget::requests().size());
  }
  EXPECT_EQ(failedAt[0], failedAt[1]);

  std::string folder = freshFolder("flash-file");
  gadget::Config config;
  config.flashFile = folder + "/flash.bin";
  startGadget(config);
  ASSERT_TRUE(gadget::flashPersisting());
  ASSERT_TRUE(open());
  const uint8_t data[256] = {0x42};
  ASSERT_TRUE(oldSpi_pageProgram(*connection, 1, 0x12300, data));
  startGadget(config);  // the gadget is plugged in again: its flash is as it was
  EXPECT_EQ(gadget::chip().memory[0x12300], 0x42);
  EXPECT_EQ(gadget::chip().memory[0x12301], 0xFF);
  // The gadget lets go of its file first: Windows removes no open file.
  startGadget(gadget::Config{});
  std::filesystem::remove_all(folder);
}

}  // namespace
