// The virtual gadget's reports taken one by one, as any host could send them.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "device/connection.h"
#include "device/transport.h"
#include "gadget_fixture.h"
#include "hid/hid.h"
#include "side_builder.h"

namespace {

class GadgetReportsTest : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    ASSERT_TRUE(open());
  }
  bool send(std::vector<uint8_t> report) {
    return hidSendFeatureReport(connection->info.hidDevice, report.data(), report.size()) > 0;
  }
};

TEST_F(GadgetReportsTest, ASelectEndsAnAbandonedReadAhead) {
  // The full set's command reads the identification ahead; nobody fetches it.
  ASSERT_TRUE(send({0x04, 1, 3, 3, 0x9F}));
  // A new transfer of the basic set: the status register.
  ASSERT_TRUE(send({0x03, 1, 1, 1, 0x05}));
  uint8_t answer[256] = {0x02};
  ASSERT_EQ(hidGetFeatureReport(connection->info.hidDevice, answer, sizeof answer), 64);
  EXPECT_EQ(answer[1], 0x00) << "the identification's first byte leaked";
}

TEST_F(GadgetReportsTest, ShortRequestBuffersAreNeverWrittenPast) {
  gadget::insertDisk({fdsSide(sideWithFiles({10}))});
  struct Row {
    const char* what;
    uint8_t id;
    size_t length;  // the host's buffer, exactly that long
    int result;
  } rows[] = {
      {"board revision into a 1-byte buffer", 0x21, 1, 1},
      {"board revision into a 2-byte buffer", 0x21, 2, 2},
      {"a read chunk into a 1-byte buffer", 0x11, 1, 1},
      {"a read chunk into a 2-byte buffer", 0x11, 2, 2},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(dev_driveStart(*connection, false));
    auto buffer = std::make_unique<uint8_t[]>(row.length);
    buffer[0] = row.id;
    EXPECT_EQ(hidGetFeatureReport(connection->info.hidDevice, buffer.get(), row.length), row.result)
        << row.what;
    EXPECT_EQ(buffer[0], row.id) << row.what;
  }
  // A request of no bytes at all has no ID: refused, whatever its kind.
  uint8_t none[1] = {0x21};
  EXPECT_EQ(hidSendFeatureReport(connection->info.hidDevice, none, 0), -1);
  EXPECT_STREQ(hidError(connection->info.hidDevice), "The report is malformed.");
  EXPECT_EQ(hidGetFeatureReport(connection->info.hidDevice, none, 0), -1);
  EXPECT_EQ(hidWrite(connection->info.hidDevice, none, 0), -1);
  std::vector<std::string> log = requestLog();
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            std::vector<std::string>({"S ", "G --/0", "W --/0"}));
}

}  // namespace
