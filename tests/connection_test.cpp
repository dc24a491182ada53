// Opening the gadget: identification, geometry, chip set-up, trace and title.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/port.h"
#include "device/connection.h"
#include "device/transport.h"
#include "gadget_fixture.h"
#include "wait.h"

namespace {

std::string lastTitle;
// The port a front-end lends the open: only its title is kept.
Port titlePort() {
  Port port;
  port.tell = [](const PortEvent& event) {
    if (const auto* title = std::get_if<Title>(&event)) lastTitle = title->text;
  };
  return port;
}

class ConnectionTest : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    lastTitle.clear();
  }
  // dev_open on a fresh gadget; returns its trace.
  std::string openWith(const gadget::Config& config, bool fourBytePowerUp = false) {
    startGadget(config);
    gadget::chip().fourBytePowerUp = fourBytePowerUp;
    gadget::chipPowerUp(gadget::chip());
    return traceOf([&] { opened = dev_open(*connection, titlePort()); });
  }
  bool opened = false;
};

TEST_F(ConnectionTest, GeometryFollowsTheIdentification) {
  struct Row {
    uint8_t id[3];
    bool fourBytePowerUp;
    bool ok;
    int32_t flashSize;
    bool fourByte;
    bool pageErasable;
    int32_t firstUsable;
    int32_t capacity;
    const char* title;
  } rows[] = {
      {{0xEF, 0x40, 0x18}, false, true, 16777216, false, false, 32, 4064, "Lorikeet (128M)"},
      {{0xEF, 0x40, 0x19}, true, true, 33554432, true, false, 32, 8160, "Lorikeet (256M)"},
      {{0xEF, 0x40, 0x39}, true, true, 33554432, true, false, 32, 8160, "Lorikeet (256M)"},
      {{0xEF, 0x40, 0x13}, false, true, 524288, false, false, 32, 96, "Lorikeet (4M)"},
      {{0x1F, 0x80, 0x15}, false, true, 2097152, false, true, 0, 512, "Lorikeet (16M)"},
      {{0xEF, 0x40, 0x1A}, false, false, 0, true, false, 32, 0, "Lorikeet (0M)"},
  };
  for (const Row& row : rows) {
    std::string out = openWith(configWithChip(row.id[0], row.id[1], row.id[2]), row.fourBytePowerUp);
    SCOPED_TRACE(out);
    EXPECT_EQ(opened, row.ok);
    EXPECT_EQ(connection->info.fourByteAddress, row.fourByte);
    EXPECT_EQ(connection->info.pageErasable, row.pageErasable);
    EXPECT_EQ(connection->info.firstUsable, row.firstUsable);
    EXPECT_EQ(lastTitle, row.title);
    if (row.ok) {
      EXPECT_EQ(connection->info.flashSize, row.flashSize);
      EXPECT_EQ(connection->info.capacitySectors, row.capacity);
    } else {
      EXPECT_EQ(connection->info.hidDevice, nullptr);
      EXPECT_NE(out.find("spi init failed\n"), std::string::npos);
      EXPECT_NE(out.find(":0M:"), std::string::npos);
      EXPECT_NE(out.find("Flash read failed.\n"), std::string::npos);
    }
  }
}

TEST_F(ConnectionTest, TraceLineNamesTheGadget) {
  gadget::Config config;
  config.identity.release = 0x0380;
  config.identity.serial = "SN42";
  EXPECT_EQ(openWith(config), "Opened Lorikeet (16D0:0AAA:0380:SN42:1840EF:128M:PCBv2:FWv128)\n");
  EXPECT_EQ(connection->info.serialNumber, "SN42");
}

TEST_F(ConnectionTest, ReleaseNumberGivesVersionsAndTheBoardQuery) {
  struct Row {
    uint16_t release;
    uint8_t boardRevision;
    bool ok;
    uint8_t firmware, layout, pcb;
  } rows[] = {
      {0x0103, 2, true, 3, 1, 0},
      {0x020F, 2, true, 15, 2, 0},
      {0x0210, 2, true, 16, 2, 2},
      {0x0210, 1, true, 16, 2, 1},
      {0x0300, 2, false, 0, 0, 0},  // firmware 0: refused, closed
  };
  for (const Row& row : rows) {
    gadget::Config config;
    config.identity.release = row.release;
    config.boardRevision = row.boardRevision;
    openWith(config);
    SCOPED_TRACE(row.release);
    EXPECT_EQ(opened, row.ok);
    EXPECT_EQ(connection->info.firmwareVersion, row.firmware);
    EXPECT_EQ(connection->info.layoutVersion, row.layout);
    EXPECT_EQ(connection->info.pcbVersion, row.pcb);
    bool asked = false;
    for (const auto& r : gadget::requests()) asked |= r.data[0] == 0x21;
    EXPECT_EQ(asked, row.release % 256 >= 16);
  }
}

TEST_F(ConnectionTest, OnlyTheExactProductStringIsTaken) {
  gadget::Config config;
  startGadget(config);
  gadget::Identity shouting = config.identity;
  shouting.path = "virtual:other";
  shouting.product = "LORIKEET";
  gadget::addDevice(shouting);
  gadget::unplug();
  EXPECT_EQ(traceOf([&] { opened = dev_open(*connection, titlePort()); }), "Device not found.\n");
  EXPECT_FALSE(opened);
  EXPECT_TRUE(gadget::opens().empty());
  gadget::plug();
  EXPECT_TRUE(open());
}

TEST_F(ConnectionTest, ChipSetUpChangesTheChipOnlyWhenNeeded) {
  struct Row {
    gadget::ChipModel model;
    uint8_t protection;
    bool fourBytePowerUp;
    const char* trace;  // the set-up's lines before the "Opened" line
    bool ok;
  } rows[] = {
      {gadget::chip16MB(), 0x00, false, "", true},
      {gadget::chip16MB(), 0x1C, false, "unWriteProtect\n", true},
      {gadget::chip32MBStatus3(), 0x00, true, "winbond 256M\n", true},
      {gadget::chip32MBStatus3(), 0x00, false, "winbond 256M\nredo mfgtestspi init failed\n", false},
      {gadget::chip32MBConfig(), 0x00, false, "micron 256M\nset 4B default\n", true},
      {gadget::chipWithId(0xC2, 0x20, 0x19), 0x00, false,
       "oldSpi_init(): flash type=??\nspi init failed\n", false},
  };
  for (const Row& row : rows) {
    gadget::Config config;
    config.chip = row.model;
    startGadget(config);
    gadget::chip().protection = row.protection;
    gadget::chip().fourBytePowerUp = row.fourBytePowerUp;
    gadget::chipPowerUp(gadget::chip());
    std::string out = traceOf([&] { opened = dev_open(*connection, titlePort()); });
    SCOPED_TRACE(row.model.name + ": " + out);
    EXPECT_EQ(out.substr(0, out.find("Opened")), row.trace);
    EXPECT_EQ(opened, row.ok);
    EXPECT_EQ(gadget::chip().protection, 0);
    if (row.ok && row.model.size > (16u << 20)) {
      EXPECT_TRUE(gadget::chip().fourByte);
      // The set-up holds after a power cycle, too.
      gadget::chipPowerUp(gadget::chip());
      EXPECT_TRUE(gadget::chip().fourByte);
    }
  }
}

TEST_F(ConnectionTest, ProtectionClearingReadsStatusOnlyWhenUnprotected) {
  ASSERT_TRUE(open());
  gadget::clearRequests();
  ASSERT_TRUE(oldSpi_init(*connection, 0x1840EF));
  EXPECT_EQ(requestLog(), std::vector<std::string>({"S 03 01 01 01 05", "G 02/256"}));
}

TEST_F(ConnectionTest, CloseForgetsTheConnectionButKeepsWhatItLearnt) {
  ASSERT_TRUE(open());
  dev_close(*connection);
  EXPECT_EQ(connection->info.hidDevice, nullptr);
  EXPECT_EQ(connection->info.flashSize, 0);
  EXPECT_EQ(connection->info.capacitySectors, 0);
  EXPECT_EQ(connection->info.firmwareVersion, 0);
  EXPECT_EQ(connection->info.layoutVersion, 0);
  EXPECT_EQ(connection->info.serialNumber, "LK-000001");
  EXPECT_EQ(connection->info.pcbVersion, 2);
  EXPECT_EQ(gadget::closes().size(), 1u);
}

// Each front-end's connection is its own: what one learns, and its failed
// open, leave the other's alone.
TEST_F(ConnectionTest, TwoConnectionsKeepTheirOwnState) {
  ASSERT_TRUE(open());
  Connection other;
  EXPECT_EQ(other.info.hidDevice, nullptr);
  EXPECT_EQ(other.info.flashSize, 0);
  gadget::unplug();
  bool otherOpened = true;
  traceOf([&] { otherOpened = dev_open(other, Port{}); });
  EXPECT_FALSE(otherOpened);
  EXPECT_EQ(dev_openError(other), "Device not found.");
  // The failed open closed only its own connection.
  EXPECT_NE(connection->info.hidDevice, nullptr);
  EXPECT_EQ(connection->info.flashSize, 16777216);
  EXPECT_TRUE(gadget::closes().empty());
}

// At the program's end the gadget is closed once a worker that has ended
// lets the connection go, and left open while one still holds it.
TEST_F(ConnectionTest, TheEndClosesTheGadgetOnlyWhenNoWorkerHoldsIt) {
  ASSERT_TRUE(open());
  ConnectionRef heldByWorker = connection;
  EXPECT_FALSE(closeWhenUnheld(connection, std::chrono::milliseconds(20)));
  EXPECT_NE(connection->info.hidDevice, nullptr);
  EXPECT_TRUE(gadget::closes().empty());
  std::thread worker([held = std::move(heldByWorker)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    held.reset();
  });
  EXPECT_TRUE(closeWhenUnheld(connection, kWaitLimit));
  worker.join();
  EXPECT_EQ(connection->info.hidDevice, nullptr);
  EXPECT_EQ(gadget::closes().size(), 1u);
}

TEST_F(ConnectionTest, NoGadgetGivesNotConnected) {
  gadget::unplug();
  EXPECT_EQ(traceOf([&] { opened = dev_open(*connection, titlePort()); }), "Device not found.\n");
  EXPECT_FALSE(opened);
  EXPECT_EQ(lastTitle, "Lorikeet (not connected)");
}

}  // namespace
