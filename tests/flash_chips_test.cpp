// The tool's flash-chip table against the virtual gadget's chip models: each
// gadget chip opened through the HID interface, and what the tool made of it
// checked against what the model is.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/port.h"
#include "device/connection.h"
#include "device/flash_chips.h"
#include "gadget/flash_chip.h"
#include "gadget_fixture.h"

namespace {

FourByteSetUp setUpFor(gadget::AddressModeRegister reg) {
  switch (reg) {
    case gadget::AddressModeRegister::None: return FourByteSetUp::None;
    case gadget::AddressModeRegister::StatusRegister3: return FourByteSetUp::StatusRegister3;
    case gadget::AddressModeRegister::NonvolatileConfig: return FourByteSetUp::NonvolatileConfig;
  }
  return FourByteSetUp::Unknown;
}

uint32_t packed(const gadget::ChipModel& model) { return model.id[0] | (model.id[1] << 8) | (model.id[2] << 16); }

class FlashChipsTest : public GadgetTest {};

TEST_F(FlashChipsTest, TheToolSeesEachGadgetChipAsItIs) {
  struct Row {
    gadget::ChipModel model;
    bool fourBytePowerUp;  // a chip whose factory set 4-byte addresses at power-up
    bool usable;
  } rows[] = {
      {gadget::chip16MB(), false, true},
      {gadget::chip32MBStatus3(), true, true},
      {gadget::chip32MBConfig(), false, true},
      {gadget::chipPageErasable(), false, true},
      {gadget::chipWithId(0xEF, 0x40, 0x13), false, true},    // 512 KB, the smallest
      {gadget::chipWithId(0x1F, 0x80, 0x13), false, true},    // 512 KB page-erasable
      {gadget::chipWithId(0xC8, 0x40, 0x17), false, true},    // 8 MB of another maker: 3-byte needs no set-up
      {gadget::chipWithId(0x20, 0xBA, 0x19), false, true},    // 32 MB set up by its configuration register
      {gadget::chipWithId(0xC2, 0x20, 0x19), true, false},    // 32 MB of a maker the tool cannot set up
      {gadget::chipWithId(0xEF, 0x40, 0x12), false, false},   // 256 KB: too small
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model.name + " " + std::to_string(packed(row.model)));
    gadget::Config config;
    config.chip = row.model;
    startGadget(config);
    gadget::chip().fourBytePowerUp = row.fourBytePowerUp;
    gadget::chipPowerUp(gadget::chip());
    bool opened = false;
    traceOf([&] { opened = dev_open(*connection, Port{}); });
    EXPECT_EQ(opened, row.usable);
    EXPECT_EQ(connection->info.flashId, packed(row.model));
    const FlashChipRules rules = flashChipRules(connection->info.flashId);
    EXPECT_EQ(rules.pageErasable, row.model.pageErasable);
    EXPECT_EQ(rules.fourByteAddress, row.model.size > (16u << 20));
    if (!row.usable) continue;
    EXPECT_EQ(rules.setUp, setUpFor(row.model.addressRegister));
    EXPECT_EQ(connection->info.flashSize, static_cast<int32_t>(row.model.size));
    EXPECT_EQ(connection->info.fourByteAddress, rules.fourByteAddress);
    EXPECT_EQ(connection->info.pageErasable, row.model.pageErasable);
    EXPECT_EQ(connection->info.firstUsable, row.model.pageErasable ? 0 : 32);
    EXPECT_EQ(connection->info.capacitySectors,
              static_cast<int32_t>(row.model.size / 4096) - connection->info.firstUsable);
    // The chip answers in the address width the tool uses.
    EXPECT_EQ(gadget::chipAddressBytes(gadget::chip()), rules.fourByteAddress ? 4 : 3);
  }
}

// Sizes the gadget's models do not reach: the capacity byte's ends.
TEST_F(FlashChipsTest, OnlySizesFromHalfAMegabyteToThirtyTwoAreUsed) {
  struct Row {
    uint8_t capacity;
    int32_t size;
    bool fourByte;
  } rows[] = {
      {0x00, 0, false}, {0x12, 0, false},       {0x13, 524288, false}, {0x18, 16777216, false},
      {0x19, 33554432, true}, {0x1A, 0, true}, {0x1F, 0, false},     {0x33, 524288, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.capacity));
    FlashChipRules rules = flashChipRules(0xEF | 0x40 << 8 | uint32_t{row.capacity} << 16);
    EXPECT_EQ(rules.flashSize, row.size);
    EXPECT_EQ(rules.fourByteAddress, row.fourByte);
  }
}

}  // namespace
