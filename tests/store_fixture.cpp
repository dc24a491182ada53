/*
 * Gives each test a store with no state left from the one before, running on a virtual gadget with
 * a small chip. SetUp picks the settings folder, resets the modules and then starts the gadget.
 * The flash helpers write straight into the memory of the current chip, so they have to come after
 * the useChip call whose gadget they are meant for. The remaining helpers turn the game table, the
 * request log and the boot menu into plain values that a test can compare.
 */
#include "store_fixture.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/settings.h"
#include "device/connection.h"
#include "device/update_journal.h"
#include "store/erased_map.h"
#include "store/eraser.h"
#include "store/menu_builder.h"
#include "store/scan.h"
#include "store/sector_map.h"
#include "store/store_error.h"

void StoreTest::SetUp() {
  GadgetTest::SetUp();
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  // Named after the suite and the test so that two tests never share settings. It must be set
  // before resetStoreModules, which passes it on.
  settingsFolder = freshFolder(std::string("store-") + info->test_suite_name() + "-" + info->name());
  resetStoreModules();
  useChip(tinyChip());
}

void StoreTest::TearDown() {
  resetStoreModules();
  // resetStoreModules has just pointed the settings at the folder again, so they are reset once
  // more before it is removed.
  resetSettings();
  std::filesystem::remove_all(settingsFolder);
  GadgetTest::TearDown();
}

void StoreTest::resetStoreModules() {
  // The eraser goes first because its background pass works with the map and the tables reset
  // below.
  resetEraser();
  resetErasedMap();
  resetGameTable();
  resetSectorMap();
  resetStoreError();
  resetMenuBuilder();
  resetSettings();
  setSettingsFolder(settingsFolder);
  // The journal shares the settings folder and is removed along with it.
  setJournalFolder(settingsFolder);
}

void StoreTest::useChip(const gadget::Config& config) {
  startGadget(config);
  // A failed assertion leaves only this function, so the sector map is not bound to a connection
  // that did not open, but the calling test goes on.
  ASSERT_TRUE(open());
  initSectorMap(*connection);
}

gadget::Config tinyChip() { return configWithChip(0xEF, 0x40, 0x13); }
gadget::Config tinyPageErasableChip() { return configWithChip(0x1F, 0x80, 0x13); }
gadget::Config largeChip() {
  gadget::Config config;
  config.chip = gadget::chip32MBConfig();
  return config;
}

Bytes rawHeader(bool first, int sideCount, int next, int count, int kind,
                const std::vector<int>& sectors, const std::string& name) {
  // Fields that are not set below keep the 0xFF of erased flash, such as the side count of a later
  // side.
  Bytes h(256, 0xFF);
  const uint8_t firstMagic[4] = {0xFD, 0x55, 0x71, 0xCC};
  const uint8_t laterMagic[4] = {0x42, 0x55, 0x71, 0xCC};
  std::memcpy(h.data(), first ? firstMagic : laterMagic, 4);
  h[4] = 3;
  if (first) h[5] = static_cast<uint8_t>(sideCount);
  // Stored high byte first: 0x0130 becomes 01 30, and the -1 of a last side becomes FF FF.
  uint16_t n = next < 0 ? 0xFFFF : static_cast<uint16_t>(next);
  h[6] = static_cast<uint8_t>(n >> 8);
  h[7] = static_cast<uint8_t>(n);
  // The count is taken as given and not from the list, so a test can build a header whose two
  // disagree.
  h[8] = static_cast<uint8_t>(count);
  h[9] = static_cast<uint8_t>(kind);
  // The list has room for 17 entries of two bytes, at offsets 10 to 43; further ones are dropped.
  for (size_t k = 0; k < sectors.size() && k < 17; ++k) {
    h[10 + 2 * k] = static_cast<uint8_t>(sectors[k] >> 8);
    h[11 + 2 * k] = static_cast<uint8_t>(sectors[k]);
  }
  if (first) {
    // The name field is bytes 62 to 255. A name of 193 bytes has its zero at byte 255, and one of
    // 194 fills the field with no terminator.
    std::memcpy(h.data() + 62, name.data(), std::min<size_t>(name.size(), 194));
    if (name.size() < 194) h[62 + name.size()] = 0;
  }
  return h;
}

void putSector(int sector, const Bytes& bytes) {
  auto& memory = gadget::chip().memory;
  size_t at = size_t(sector) * 4096;
  // The whole sector is wiped first, so empty bytes leave it erased. The bytes must not exceed
  // 4096 or they run into the next sector.
  std::fill(memory.begin() + at, memory.begin() + at + 4096, 0xFF);
  std::copy(bytes.begin(), bytes.end(), memory.begin() + at);
}

void putHeader(int sector, const Bytes& header) {
  std::copy(header.begin(), header.end(), gadget::chip().memory.begin() + size_t(sector) * 4096);
}

void putRawGame(const std::string& name, int kind, const std::vector<std::vector<int>>& sides) {
  for (size_t j = 0; j < sides.size(); ++j) {
    // Sides are chained by the first sector of the next one, so no side may be empty.
    int next = j + 1 < sides.size() ? sides[j + 1][0] : -1;
    for (size_t k = 0; k < sides[j].size(); ++k) {
      Bytes data(4096);
      for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + k + j + name.size());
      putSector(sides[j][k], data);
    }
    // The header goes in after the data, because putSector would wipe it.
    putHeader(sides[j][0], rawHeader(j == 0, static_cast<int>(sides.size()), next,
                                     static_cast<int>(sides[j].size()), kind, sides[j], name));
  }
}

std::vector<int> run(int first, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(first + i);
  return out;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> listedNames() {
  std::vector<std::string> out;
  for (int i = 0; i < gameTable().count; ++i) out.push_back(gameTable().games[i].name);
  return out;
}

const GameEntry* findGame(const std::string& name) {
  for (int i = 0; i < gameTable().count; ++i)
    if (name == gameTable().games[i].name) return &gameTable().games[i];
  return nullptr;
}

// Byte 0 is the report ID and byte 1 the first payload byte. The result is not looked at, and a
// negative firstByte matches any payload.
int countRequests(gadget::RequestKind kind, int reportId, int firstByte) {
  int n = 0;
  for (const gadget::Request& r : gadget::requests()) {
    if (r.kind != kind || r.data.empty() || r.data[0] != reportId) continue;
    if (firstByte >= 0 && (r.data.size() < 2 || r.data[1] != firstByte)) continue;
    ++n;
  }
  return n;
}

std::vector<TrackSlot> patternSlots(int sides, int seed, int trackLength) {
  std::vector<TrackSlot> slots(sides);
  for (int s = 0; s < sides; ++s) {
    std::memset(slots[s].header, 0x5A, sizeof slots[s].header);
    std::memset(slots[s].track, 0xFF, sizeof slots[s].track);
    // The remainder by 255 never gives 0xFF, so the pattern stands apart from the fill behind it.
    // Side 1 with seed 40 starts with (520 + 29) % 255 = 39.
    for (int i = 0; i < trackLength; ++i)
      slots[s].track[i] = static_cast<uint8_t>((i * 7 + seed * 13 + s * 29) % 255);
  }
  return slots;
}

std::vector<std::string> bootedMenuTitles() {
  gadget::BootChoice boot = gadget::bootChoice();
  if (boot.kind != gadget::BootKind::FlashMenu || boot.menu.size() < 95) return {"(no menu: " + boot.why + ")"};
  std::vector<std::string> titles;
  // Each record is two sector bytes, the title and 0xFF; a record that would start with 0xFF ends
  // the list. With "AB" in the first one, the title is read from 96, its end is at 98 and the next
  // record starts at 99.
  for (size_t at = 94; at < boot.menu.size() && boot.menu[at] != 0xFF;) {
    at += 2;
    std::string title;
    while (at < boot.menu.size() && boot.menu[at] != 0xFF) title += static_cast<char>(boot.menu[at++]);
    titles.push_back(title);
    ++at;
  }
  return titles;
}
