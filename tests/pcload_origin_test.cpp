// Where a game's save lands: always in the side it was read from, whole, or
// not at all. Run on the test's thread with no worker; what a pass end, a
// step or an Open does between the load and the save is done in between.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

#include "disk/image_files.h"
#include "gadget/gadget.h"
#include "pcload_fixture.h"

namespace {

namespace fs = std::filesystem;

class PcLoadOriginTest : public PcLoadTest {
 protected:
  void SetUp() override {
    PcLoadTest::SetUp();
    ASSERT_TRUE(GadgetTest::open());
    emu->port = recordingPort(record, emu);
  }
  void clearLog() {
    std::lock_guard<std::mutex> guard(record->lock);
    record->log.clear();
  }
  // Every file of the folder with its contents, backups and kept saves too.
  std::map<std::string, Bytes> folderFiles() {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file()) files[entry.path().filename().string()] = readFile(entry.path().string());
    return files;
  }
};

SideSpec sideA() { return sideWithFiles({100, 400}, 0); }
SideSpec sideB() { return sideWithFiles({200, 50}, 1); }
SideSpec saveSide() {
  SideSpec s = sideWithFiles({16}, 0);
  s.maker = 'S';
  return s;
}
SideSpec written(const SideSpec& side) { return withFileData(side, 1, bytesOf(static_cast<int>(side.files[1].data.size()), 0x5A)); }
SideSpec writtenSave() { return withFileData(saveSide(), 0, bytesOf(16, 0x21)); }

// A track of this side with one byte of file 2's data changed, so that its
// block's checksum no longer fits.
Bytes trackWithBadData(const SideSpec& side) {
  Bytes good = trackOf(side, 69376);
  Bytes other = trackOf(withFileData(side, 1, bytesOf(static_cast<int>(side.files[1].data.size()), 0x33)), 69376);
  for (size_t i = 0; i + 40 < good.size(); ++i) {
    // The first byte of the data that differs, well inside the block.
    if (good[i] != other[i]) {
      good[i + 40] = other[i + 40] != good[i + 40] ? other[i + 40] : static_cast<uint8_t>(~good[i + 40]);
      break;
    }
  }
  return good;
}

// Each row: the files there, what happens from the open to the save, the
// track the game wrote, and every file of the folder afterwards.
struct Ordering {
  const char* what;
  std::map<std::string, Bytes> files;
  std::function<void(PcLoadOriginTest&, const std::string& folder)> steps;  // open, load, and what follows
  Bytes savedTrack;
  bool saved;
  std::map<std::string, Bytes> after;
  std::string log;  // with FOLDER for the test's folder
};

}  // namespace

class PcLoadOriginOrderTest : public PcLoadOriginTest {
 public:
  void openImage(const std::string& name, bool addSaver = false) { emuOpen(*emu, at(name), addSaver); }
  void loadSide() { ASSERT_TRUE(loadDisk(*emu)); }
  void stepSide(int delta) { emuStep(*emu, delta); }
  // What the worker does when a pass of a Game Doctor set ends.
  void passEndMove() { setDisk(*emu, true, emu->status.currentSide + 1); }
};

namespace {

TEST_F(PcLoadOriginOrderTest, TheSaveLandsInTheSideItWasReadFrom) {
  Bytes fds = fdsFile({sideA(), sideB()}, true);
  Bytes fdsBare = fdsFile({sideA(), sideB()}, false);
  Bytes other = fdsFile({sideWithFiles({30, 60}, 0)}, true);
  Bytes gdA = gdSide(sideA());
  Bytes gdB = gdSide(sideB());
  Bytes gdS = gdSide(saveSide());
  Bytes trackA = trackOf(written(sideA()), 69376);
  Bytes trackB = trackOf(written(sideB()), 69376);
  const std::string kept = "The original is kept in FOLDER/";
  std::vector<Ordering> rows = {
      {"Game Doctor: pass end, automatic move, then the save",
       {{"GAME.A", gdA}, {"GAME.B", gdB}},
       [](PcLoadOriginTest& t, const std::string&) {
         auto& o = static_cast<PcLoadOriginOrderTest&>(t);
         o.openImage("GAME.A");
         o.loadSide();
         o.passEndMove();
       },
       trackA, true,
       {{"GAME.A", gdSide(written(sideA()))}, {"GAME.A.bak", gdA}, {"GAME.B", gdB}},
       kept + "GAME.A.bak\n"},
      {"Game Doctor with its save side: the first pass moves on to A before the save",
       {{"GAME.A", gdA}, {"GAME.B", gdB}, {"GAME.S", gdS}},
       [](PcLoadOriginTest& t, const std::string&) {
         auto& o = static_cast<PcLoadOriginOrderTest&>(t);
         o.openImage("GAME.A");
         o.loadSide();
         o.passEndMove();
       },
       trackOf(writtenSave(), 69376), true,
       {{"GAME.A", gdA}, {"GAME.B", gdB}, {"GAME.S", gdSide(writtenSave())}, {"GAME.S.bak", gdS}},
       kept + "GAME.S.bak\n"},
      {"FDS: a step forward between the pass and the save",
       {{"game.fds", fds}},
       [](PcLoadOriginTest& t, const std::string&) {
         auto& o = static_cast<PcLoadOriginOrderTest&>(t);
         o.openImage("game.fds");
         o.loadSide();
         o.stepSide(1);
       },
       trackA, true,
       {{"game.fds", fdsFile({written(sideA()), sideB()}, true)}, {"game.fds.bak", fds}},
       kept + "game.fds.bak\n"},
      {"FDS without a header: a step back between the pass and the save",
       {{"bare.fds", fdsBare}},
       [](PcLoadOriginTest& t, const std::string&) {
         auto& o = static_cast<PcLoadOriginOrderTest&>(t);
         o.openImage("bare.fds");
         o.stepSide(1);
         o.loadSide();
         o.stepSide(-1);
       },
       trackB, true,
       {{"bare.fds", fdsFile({sideA(), written(sideB())}, false)}, {"bare.fds.bak", fdsBare}},
       kept + "bare.fds.bak\n"},
      {"Game Doctor: a step forward and back between the pass and the save",
       {{"GAME.A", gdA}, {"GAME.B", gdB}},
       [](PcLoadOriginTest& t, const std::string&) {
         auto& o = static_cast<PcLoadOriginOrderTest&>(t);
         o.openImage("GAME.A");
         o.stepSide(1);
         o.loadSide();
         o.stepSide(-1);
       },
       trackB, true,
       {{"GAME.A", gdA}, {"GAME.B", gdSide(written(sideB()))}, {"GAME.B.bak", gdB}},
       kept + "GAME.B.bak\n"},
      {"Open of another image before its first load",
       {{"game.fds", fds}, {"other.fds", other}},
       [](PcLoadOriginTest& t, const std::string&) {
         auto& o = static_cast<PcLoadOriginOrderTest&>(t);
         o.openImage("game.fds");
         o.stepSide(1);
         o.loadSide();
         o.openImage("other.fds");
       },
       trackB, true,
       {{"game.fds", fdsFile({sideA(), written(sideB())}, true)}, {"game.fds.bak", fds}, {"other.fds", other}},
       kept + "game.fds.bak\n"},
      {"No side loaded yet: nothing is stored",
       {{"game.fds", fds}},
       [](PcLoadOriginTest& t, const std::string&) { static_cast<PcLoadOriginOrderTest&>(t).openImage("game.fds"); },
       trackA, false,
       {{"game.fds", fds}},
       "The game's save is not stored: no side of an image was loaded\n"},
      {"The image grew on disk between the load and the save",
       {{"game.fds", fds}},
       [fds](PcLoadOriginTest& t, const std::string& folder) {
         auto& o = static_cast<PcLoadOriginOrderTest&>(t);
         o.openImage("game.fds");
         o.loadSide();
         Bytes grown = fds;
         grown.push_back(0);
         writeFile(folder + "/game.fds", grown);
       },
       trackA, false,
       {{"game.fds", [&] { Bytes g = fds; g.push_back(0); return g; }()}, {"game.fds.save-1", fdsSide(written(sideA()))}},
       "FOLDER/game.fds changed on disk since the game loaded it, so the game's save is not stored in it\n"
       "The game's save is kept in FOLDER/game.fds.save-1\n"},
      {"Another program wrote the same length into the image after the load",
       {{"GAME.A", gdA}, {"GAME.A.save-1", Bytes{1, 2, 3}}},
       [gdB](PcLoadOriginTest& t, const std::string& folder) {
         auto& o = static_cast<PcLoadOriginOrderTest&>(t);
         o.openImage("GAME.A");
         o.loadSide();
         std::string path = folder + "/GAME.A";
         auto when = fs::last_write_time(path);
         Bytes changed = readFile(path);
         changed[changed.size() - 1] ^= 0xFF;
         writeFile(path, changed);
         fs::last_write_time(path, when + std::chrono::seconds(2));
       },
       trackA, false,
       {{"GAME.A", [&] { Bytes c = gdA; c.back() ^= 0xFF; return c; }()},
        {"GAME.A.save-1", Bytes{1, 2, 3}},
        {"GAME.A.save-2", gdSide(written(sideA()))}},
       "FOLDER/GAME.A changed on disk since the game loaded it, so the game's save is not stored in it\n"
       "The game's save is kept in FOLDER/GAME.A.save-2\n"},
      {"A save with a bad block",
       {{"game.fds", fds}},
       [](PcLoadOriginTest& t, const std::string&) {
         auto& o = static_cast<PcLoadOriginOrderTest&>(t);
         o.openImage("game.fds");
         o.loadSide();
       },
       trackWithBadData(written(sideA())), false,
       {{"game.fds", fds}, {"game.fds.save-1", {}}},
       "The game's save is not stored in FOLDER/game.fds: block 6, file 2's data has a bad checksum\n"
       "The game's save is kept in FOLDER/game.fds.save-1\n"},
      {"A save with a file missing",
       {{"game.fds", fds}},
       [](PcLoadOriginTest& t, const std::string&) {
         auto& o = static_cast<PcLoadOriginOrderTest&>(t);
         o.openImage("game.fds");
         o.loadSide();
       },
       [] {
         SideSpec short1 = sideA();
         short1.announcedFiles = 3;
         return trackOf(short1, 69376);
       }(),
       false,
       {{"game.fds", fds}, {"game.fds.save-1", {}}},
       "The game's save is not stored in FOLDER/game.fds: block 7, file 3's header is missing\n"
       "The game's save is kept in FOLDER/game.fds.save-1\n"},
      {"A lower-case set with its save side: the save lands in game.s",
       {{"game.a", gdA}, {"game.b", gdB}, {"game.s", gdS}},
       [](PcLoadOriginTest& t, const std::string&) {
         auto& o = static_cast<PcLoadOriginOrderTest&>(t);
         o.openImage("game.a");
         o.loadSide();
         o.passEndMove();
       },
       trackOf(writtenSave(), 69376), true,
       {{"game.a", gdA}, {"game.b", gdB}, {"game.s", gdSide(writtenSave())}, {"game.s.bak", gdS}},
       kept + "game.s.bak\n"},
      {"A lower-case set: its second side is loaded and saved by its own name",
       {{"game.a", gdA}, {"game.b", gdB}},
       [](PcLoadOriginTest& t, const std::string&) {
         auto& o = static_cast<PcLoadOriginOrderTest&>(t);
         o.openImage("game.a");
         o.stepSide(1);
         o.loadSide();
         o.passEndMove();
       },
       trackB, true,
       {{"game.a", gdA}, {"game.b", gdSide(written(sideB()))}, {"game.b.bak", gdB}},
       kept + "game.b.bak\n"},
      {"A lower-case set with the saver: the first save creates game.s",
       {{"game.a", gdA}, {"game.b", gdB}},
       [](PcLoadOriginTest& t, const std::string&) {
         auto& o = static_cast<PcLoadOriginOrderTest&>(t);
         o.openImage("game.a", true);
         o.loadSide();
         o.passEndMove();
       },
       trackOf(writtenSave(), 69376), true,
       {{"game.a", gdA}, {"game.b", gdB}, {"game.s", gdSide(writtenSave())}},
       ""},
  };
  for (const Ordering& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(folder);
    fs::create_directories(folder);
    emu = std::make_shared<EmuState>(connection);
    emu->port = recordingPort(record, emu);
    for (const auto& [name, bytes] : row.files) writeFile(at(name), bytes);
    row.steps(*this, folder);
    stagePagesFor(row.savedTrack);
    clearLog();
    EXPECT_EQ(saveDisk(*emu), row.saved);
    std::map<std::string, Bytes> after = folderFiles();
    std::map<std::string, Bytes> expected = row.after;
    // A broken side kept as read (empty here) is a whole FDS side that
    // starts as the side did: what the decoder made of the broken block is
    // not this test's business.
    Bytes start = fdsSide(sideA());
    for (auto& [name, bytes] : expected) {
      if (!bytes.empty() || !after.count(name)) continue;
      ASSERT_EQ(after[name].size(), static_cast<size_t>(kDiskSideSize)) << name;
      EXPECT_TRUE(std::equal(start.begin(), start.begin() + 56, after[name].begin())) << name;
      bytes = after[name];
    }
    EXPECT_EQ(after, expected);
    std::string log = row.log;
    for (size_t at = log.find("FOLDER"); at != std::string::npos; at = log.find("FOLDER"))
      log.replace(at, 6, folder);
    EXPECT_EQ(logText(), log);
  }
}

}  // namespace
