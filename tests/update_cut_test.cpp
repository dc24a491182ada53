// A firmware update cut off at every stage, by the gadget pulled out, by the
// program ending, by one refused request and by a run of them longer than a
// retry waits, then the next start as the window's would make it:
// the update finishes from its journal and every game reads back whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/port.h"
#include "cut_points.h"
#include "device/connection.h"
#include "device/update_journal.h"
#include "firmware/firmware_update.h"
#include "gadget/gadget.h"
#include "old_layout.h"
#include "store/menu_builder.h"
#include "store/migration.h"
#include "store/scan.h"
#include "store/sector_map.h"
#include "store/store_error.h"
#include "store_fixture.h"
#include "window/firmware_box.h"

namespace {

struct Library {
  int layout = 3;
  std::vector<OldGame> games;
};

// Three games on the 512 KB chip (blocks 0 to 7, sectors 32 to 127 free
// for games): one keeps a side in the menu area (layouts 1 and 2), one in
// the last block, where the firmware image displaces two sectors.
Library putLibrary(Connection& connection, int layout) {
  Library library{layout, {sampleGame("Alpha.fds", 2, 1), sampleGame("Bravo.fds", 2, 2),
                           sampleGame("Charlie.fds", 1, 3)}};
  const std::vector<OldGame>& g = library.games;
  if (layout == 1) {
    putBlockGame(g[0], {0, 1});  // block 0 itself and the menu's block
    putBlockGame(g[1], {3, 7});
    putBlockGame(g[2], {5});
    return library;
  }
  putPageGame(g[0], 0, {run(32, 16), run(16, 16)});
  putPageGame(g[1], 0, {run(48, 16), run(112, 16)});
  putPageGame(g[2], 0, {run(80, 16)});
  if (layout == 3) {
    // The same games in the current layout, none in the menu area.
    putPageGame(g[0], 0, {run(32, 16), run(64, 16)});
    EXPECT_TRUE(convertPageLayout(connection, Port{}, {}));
  }
  return library;
}

gadget::Config chipAt(int layout) {
  gadget::Config config = tinyChip();
  config.identity.release = static_cast<uint16_t>(layout << 8 | 0x40);
  return config;
}

std::optional<std::string> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void putFileBytes(const std::string& path, const std::optional<std::string>& bytes) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (!bytes) return;
  std::ofstream out(path, std::ios::binary);
  out << *bytes;
}

struct Tally {
  int cells = 0;
  int lost = 0;          // games missing or not byte for byte after the next start
  int falseSuccess = 0;  // an update that said it succeeded with its work not done
};

class UpdateCutTest : public StoreTest, public testing::WithParamInterface<std::tuple<int, Cut>> {
 protected:
  void TearDown() override {
    disarmCut();
    resetMigration();
    resetFirmwareBox();
    StoreTest::TearDown();
  }

  Library fresh(int layout) {
    std::string error;
    removeUpdateJournal(chipAt(layout).identity.serial, error);
    useChip(tinyChip());
    Library library = putLibrary(*connection, layout);
    Bytes flash = gadget::chip().memory;
    useChip(chipAt(layout));
    gadget::chip().memory = flash;
    resetToolState();
    EXPECT_TRUE(open());
    return library;
  }

  // What the program knew is gone; the journal and the gadget stay.
  void resetToolState() {
    resetConnection(*connection);
    resetGameTable();
    resetSectorMap();
    resetMigration();
    resetMenuBuilder();
    resetStoreError();
    resetFirmwareBox();
  }

  bool gate() {
    bool result = false;
    FirmwareUpdate update;
    update.connection = connection;
    traceOf([&] { result = checkFirmware(nullptr, update); });
    return result;
  }

  // Empty when the library is whole and the update done, else what is wrong.
  std::string libraryFault(const Library& library) {
    if (connection->info.firmwareVersion != kToolFirmwareVersion) return "the firmware is not the tool's";
    if (updateUnfinished(*connection)) return "the journal is still there";
    if (!scanGames(*connection)) return std::string("the scan failed: ") + storeError();
    std::set<std::string> names;
    for (const std::string& name : listedNames()) names.insert(name);
    if (names != std::set<std::string>{"Alpha.fds", "Bravo.fds", "Charlie.fds"})
      return "the library lists " + std::to_string(names.size()) + " games";
    for (const OldGame& game : library.games)
      if (std::string fault = readBackFault(*connection, game); !fault.empty()) return fault;
    if (library.layout != 3 && gadget::bootChoice().kind != gadget::BootKind::FlashMenu)
      return "the menu is not written: " + gadget::describeBoot(gadget::bootChoice());
    return "";
  }

  // The requests a whole update of this library makes.
  int requestsOfAnUpdate(int layout) {
    Library library = fresh(layout);
    gadget::clearRequests();
    EXPECT_TRUE(gate());
    int count = static_cast<int>(gadget::requests().size());
    EXPECT_EQ(libraryFault(library), "");
    return count;
  }

  void cutAt(int k, Cut cut, Tally& tally) {
    Library library = fresh(std::get<0>(GetParam()));
    const std::string journal = journalPath(connection->info.serialNumber);
    std::optional<std::string> kept;
    int seen = 0;
    // A program that ends leaves the journal as it had written it by then.
    armCut(cut, k, seen, [&] { kept = fileBytes(journal); });
    bool said = gate();
    const bool killed = cut == Cut::Kill && seen >= k;
    disarmCut();
    if (killed) putFileBytes(journal, kept);
    ++tally.cells;
    // The next start, with the gadget back (a restart under way done).
    gadget::unplugAfter(-1);
    gadget::plug();
    gadget::advanceMicros(10'000'000);
    resetToolState();
    bool opened = false;
    traceOf([&] { opened = dev_open(*connection, Port{}); });
    std::string fault = opened ? "" : "the gadget did not open: " + dev_openError(*connection);
    // What an update that said it succeeded left must need no finishing.
    if (opened && said && !killed) {
      if (std::string left = libraryFault(library); !left.empty()) {
        ++tally.falseSuccess;
        ADD_FAILURE() << "cut after request " << k << ": the update said it succeeded, but " << left;
      }
      resetToolState();
      traceOf([&] { opened = dev_open(*connection, Port{}); });
    }
    if (fault.empty() && !gate()) fault = std::string("the next start's gate failed: ") + storeError();
    if (fault.empty()) fault = libraryFault(library);
    if (!fault.empty()) {
      ++tally.lost;
      ADD_FAILURE() << "cut after request " << k << ": " << fault;
    }
  }
};

TEST_P(UpdateCutTest, TheNextStartFinishesTheUpdateAndNoGameIsLost) {
  const auto [layout, cut] = GetParam();
  int requests = requestsOfAnUpdate(layout);
  Tally tally;
  const char* only = std::getenv("LORIKEET_CUT_AT");
  const std::vector<int> points = only ? std::vector<int>{std::atoi(only)} : cutPoints(requests, 20261215);
  for (int k : points) {
    cutAt(k, cut, tally);
    if (tally.lost > 3) break;
  }
  std::printf("layout %d, %s: %d requests, %d cells, %d lost, %d failures called success\n", layout,
              cutName(cut), requests, tally.cells, tally.lost,
              tally.falseSuccess);
  EXPECT_EQ(tally.cells, static_cast<int>(points.size()));
  EXPECT_EQ(tally.lost, 0);
  EXPECT_EQ(tally.falseSuccess, 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, UpdateCutTest,
                         testing::Combine(testing::Values(3, 1, 2),
                                          testing::Values(Cut::Unplug, Cut::Kill, Cut::Refuse, Cut::Busy)),
                         [](const testing::TestParamInfo<std::tuple<int, Cut>>& info) {
                           return "Layout" + std::to_string(std::get<0>(info.param)) + cutName(std::get<1>(info.param));
                         });

}  // namespace
