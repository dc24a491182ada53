// An Apply that removes one game of three (on a chip with room for four
// sides) and adds three, cut off at every
// stage by the gadget pulled out, by the program ending, by one refused
// request and by a run of them longer than a retry waits, then the next
// start as the window's would make it: every game kept reads back whole, a
// new game is listed only whole, and the menu lists exactly the games the
// flash holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/port.h"
#include "cut_points.h"
#include "device/connection.h"
#include "device/update_journal.h"
#include "firmware/firmware_update.h"
#include "gadget/gadget.h"
#include "library/library_apply.h"
#include "library/library_edit.h"
#include "library/library_list.h"
#include "store/eraser.h"
#include "store/game_io.h"
#include "store/menu_builder.h"
#include "store/scan.h"
#include "store/sector_map.h"
#include "store/store_error.h"
#include "store_fixture.h"
#include "window/firmware_box.h"

namespace {

using Tracks = std::vector<std::vector<uint8_t>>;

// What a game holds, side by side, as the store reads it back.
Tracks tracksOf(Connection& connection, const GameEntry& game) {
  std::vector<TrackSlot> slots;
  Tracks tracks;
  int sides = readGame(connection, game, slots, nullptr, true);
  for (int i = 0; i < sides; ++i) tracks.emplace_back(slots[i].track, slots[i].track + kTrackAreaSize);
  return tracks;
}

std::string stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

class ApplyCutTest : public StoreTest, public testing::WithParamInterface<Cut> {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    folder = freshFolder("apply-cut");
    for (int i = 0; i < 3; ++i) {
      files.push_back(folder + "/" + kAdded[i]);
      writeFile(files.back(), fdsFile({sideWithFiles({2500 + 900 * i, 1200})}, true));
    }
    // The library before: three games and their menu.
    const char* before[] = {"Xray.fds", "Yankee.fds", "Zulu.fds"};
    for (int i = 0; i < 3; ++i) {
      std::vector<TrackSlot> slots = patternSlots(1 + i % 2, 40 + i, 9000);
      ASSERT_TRUE(scanGames(*connection));
      ASSERT_TRUE(writeGame(*connection, slots.data(), before[i], 1 + i % 2, 0, nullptr));
    }
    ASSERT_TRUE(rebuildMenu(*connection, Port{}));
    flashBefore = gadget::chip().memory;
    // What a whole Apply leaves, each game as the store reads it back.
    applyOnce();
    ASSERT_TRUE(scanGames(*connection));
    ASSERT_TRUE(scanGames(*connection));
    for (const char* name : before) expected[name] = {};
    for (const std::string& name : listedNames()) expected[name] = tracksOf(*connection, *findGame(name));
    gadget::chip().memory = flashBefore;
    resetToolState();
    ASSERT_TRUE(open());
    ASSERT_TRUE(scanGames(*connection));
    expected["Yankee.fds"] = tracksOf(*connection, *findGame("Yankee.fds"));
    for (const auto& [name, tracks] : expected) ASSERT_FALSE(tracks.empty()) << name;
  }

  void TearDown() override {
    stopEraser();
    library.reset();
    disarmCut();
    resetFirmwareBox();
    StoreTest::TearDown();
  }

  void resetToolState() {
    stopEraser();
    library.reset();
    resetConnection(*connection);
    resetGameTable();
    resetSectorMap();
    resetMenuBuilder();
    resetStoreError();
    resetFirmwareBox();
  }

  // As the Flash tab does it: the library loaded, Yankee removed, the three
  // files added; then Apply is pressed.
  void prepareApply() {
    library = std::make_unique<Library>(connection);  // as the tab opens: no stop asked for
    initSectorMap(*connection);
    loadLibraryList(*library, port);
    const Library& s = *library;
    for (size_t i = 0; i < s.rows.size(); ++i)
      if (s.rows[i]->text == "Yankee.fds") {
        removeLibraryRow(*library, port, static_cast<int>(i));
        break;
      }
    for (const std::string& file : files) ASSERT_TRUE(addLibraryFile(*library, port, file, false)) << file;
  }

  // The eraser Apply starts at its end is stopped: it is not part of the Apply.
  void pressApply() {
    applyLibrary(*library, port);
    stopEraser();
  }

  void applyOnce() {
    ASSERT_NO_FATAL_FAILURE(prepareApply());
    pressApply();
  }

  int requestsOfAnApply() {
    prepareApply();
    gadget::clearRequests();
    pressApply();
    int count = static_cast<int>(gadget::requests().size());
    gadget::chip().memory = flashBefore;
    clearMenuPending(connection->info.serialNumber);
    return count;
  }

  // Empty when the library is whole and the menu lists it, else what is wrong.
  std::string libraryFault() {
    if (!scanGames(*connection)) return std::string("the scan failed: ") + storeError();
    std::vector<std::string> names = listedNames();
    std::set<std::string> listed(names.begin(), names.end());
    for (const char* kept : {"Xray.fds", "Zulu.fds"})
      if (!listed.count(kept)) return std::string(kept) + " is lost";
    std::vector<std::string> titles;
    for (const std::string& name : names) {
      auto known = expected.find(name);
      if (known == expected.end()) return "an unknown game " + name + " is listed";
      if (tracksOf(*connection, *findGame(name)) != known->second) return name + " does not read back whole";
      titles.push_back(stem(name));
    }
    std::vector<std::string> menu = bootedMenuTitles();
    std::sort(menu.begin(), menu.end());
    std::sort(titles.begin(), titles.end());
    if (menu != titles) return "the menu lists " + std::to_string(menu.size()) + " games, the flash holds " +
                                std::to_string(titles.size());
    if (menuPending(connection->info.serialNumber)) return "the menu is still marked out of date";
    return "";
  }

  // Returns whether the cell lost anything.
  bool cutAt(int k, Cut cut) {
    gadget::chip().memory = flashBefore;
    resetToolState();
    EXPECT_TRUE(open());
    prepareApply();
    const std::string serial = connection->info.serialNumber;
    bool markedWhenEnded = false;
    int seen = 0;
    // A program that ends leaves the note on the PC as it was then.
    armCut(cut, k, seen, [&] { markedWhenEnded = menuPending(serial); });
    pressApply();
    disarmCut();
    // With the gadget still there, an Apply that clears the note has written
    // a menu of exactly the games on the flash.
    if ((cut == Cut::Refuse || cut == Cut::Busy) && !menuPending(serial)) {
      std::string early = libraryFault();
      if (!early.empty()) {
        ADD_FAILURE() << cutName(cut) << " from request " << k + 1 << ": the note was cleared, yet " << early;
        return true;
      }
    }
    if (cut == Cut::Kill && seen >= k) {
      std::string error;
      if (markedWhenEnded) {
        EXPECT_TRUE(markMenuPending(serial, error)) << error;
      } else {
        clearMenuPending(serial);
      }
    }
    // The next start.
    gadget::unplugAfter(-1);
    gadget::plug();
    gadget::advanceMicros(10'000'000);
    resetToolState();
    std::string fault = open() ? "" : "the gadget did not open";
    if (fault.empty()) {
      bool passed = false;
      FirmwareUpdate update;
      update.connection = connection;
      traceOf([&] { passed = checkFirmware(nullptr, update); });
      if (!passed) fault = std::string("the next start's gate failed: ") + storeError();
    }
    if (fault.empty()) fault = libraryFault();
    if (fault.empty()) return false;
    ADD_FAILURE() << "cut after request " << k << ": " << fault;
    return true;
  }

  static constexpr const char* kAdded[3] = {"Papa.fds", "Quebec.fds", "Romeo.fds"};
  std::string folder;
  std::vector<std::string> files;
  Bytes flashBefore;
  std::map<std::string, Tracks> expected;
  // No front-end: what the engines tell goes nowhere.
  std::unique_ptr<Library> library;
  Port port;
};

TEST_P(ApplyCutTest, TheNextStartKeepsEveryGameAndWritesTheMenu) {
  const Cut cut = GetParam();
  const int requests = requestsOfAnApply();
  int cells = 0, lost = 0;
  for (int k : cutPoints(requests, 20261216)) {
    ++cells;
    if (cutAt(k, cut) && ++lost > 3) break;
  }
  std::printf("Apply, %s: %d requests, %d cells, %d lost\n", cutName(cut), requests, cells, lost);
  EXPECT_EQ(lost, 0);
}

INSTANTIATE_TEST_SUITE_P(Cuts, ApplyCutTest, testing::Values(Cut::Unplug, Cut::Kill, Cut::Refuse, Cut::Busy),
                         [](const testing::TestParamInfo<Cut>& info) { return std::string(cutName(info.param)); });

}  // namespace
