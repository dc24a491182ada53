// The start-up firmware gate and the update behind its progress box, run
// against the virtual gadget, whose bootloader checks and installs the image.

#include <cstdio>
#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "device/connection.h"
#include "device/transport.h"
#include "device/update_journal.h"
#include "firmware/firmware_update.h"
#include "gadget/gadget.h"
#include "old_layout.h"
#include "store/menu_builder.h"
#include "store/migration.h"
#include "store/scan.h"
#include "store_fixture.h"
#include "wait.h"
#include "window/dialog_units.h"
#include "window/dialogs.h"
#include "window/firmware_box.h"
#include "window/main_window.h"
#include "window/program.h"

namespace {

const char* kFailed = "Firmware update failed :(";
const char* kUpdated = "Firmware updated to 0x80.";

// 512 KB: the image's place, 0xFFF0000, is the last block, sector 112 on.
constexpr uint32_t kImageOffset = 0x70000;

std::vector<MessageRequest> asked;
Answer scriptedAnswer = Answer::Yes;
int scriptedChoice = 0;
Answer answer(const MessageRequest& request, QWidget*) {
  asked.push_back(request);
  return scriptedAnswer;
}
const DialogScript script{answer, nullptr, nullptr};

gadget::Config tinyAt(uint16_t release) {
  gadget::Config config = tinyChip();
  config.identity.release = release;
  return config;
}

Bytes imageBytes() { return Bytes(firmwareImage(), firmwareImage() + firmwareImageSize()); }

// One SPI transfer of the basic command set: the bytes from select to deselect.
std::vector<Bytes> basicTransfers() {
  std::vector<Bytes> out;
  bool open = false;
  for (const gadget::Request& r : gadget::requests()) {
    if (r.kind != gadget::RequestKind::SendFeature || r.data.size() < 4 || r.data[0] != 0x03) continue;
    if (r.data[2] || !open) out.emplace_back();
    out.back().insert(out.back().end(), r.data.begin() + 4, r.data.begin() + 4 + r.data[1]);
    open = r.data[3] != 0;
  }
  return out;
}

class FirmwareUpdateTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    asked.clear();
    scriptedAnswer = Answer::Yes;
    setDialogScript(&script);
    resetFirmwareBox();
    // A window an earlier test closed asked the application to quit; that
    // ends every modal loop at once (the box's too) until the application's
    // own loop has run and ended.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
  }
  void TearDown() override {
    if (mainWindow()) closeMainWindow();
    setDialogScript(nullptr);
    resetFirmwareBox();
    resetMigration();
    StoreTest::TearDown();
  }

  // A fresh gadget of this configuration, opened as the start-up opens it.
  void startAt(const gadget::Config& config) {
    // A new gadget: no journal of an earlier update of one with its serial.
    std::string error;
    removeUpdateJournal(config.identity.serial, error);
    useChip(config);
    gadget::clearRequests();
  }

  bool gate() {
    bool result = false;
    installMicros = 0;
    gadget::setRequestHook([this](const gadget::Request& r) {
      if (r.data.size() && r.data[0] == 0xF1) installMicros = gadget::nowMicros();
    });
    update = FirmwareUpdate{};
    update.connection = connection;
    trace = traceOf([&] { result = checkFirmware(nullptr, update); });
    gadget::setRequestHook(nullptr);
    return result;
  }

  // Simulated time since the install request of the last gate.
  uint64_t sinceInstallMs() const { return (gadget::nowMicros() - installMicros) / 1000; }
  int countInstalls() { return countRequests(gadget::RequestKind::SendFeature, 0xF1); }

  std::string trace;
  uint64_t installMicros = 0;
  FirmwareUpdate update;  // the last gate's
};

TEST_F(FirmwareUpdateTest, TheVersionDecidesTheQuestionAndWhetherTheUpdateRuns) {
  struct Row {
    uint16_t release;
    Answer answer;
    const char* question;  // null: none asked
    bool result;
    bool updated;  // the box ran and the gadget came back with the tool's firmware
  } rows[] = {
      {0x0380, Answer::Yes, nullptr, true, false},
      {0x0340, Answer::Yes, nullptr, true, true},
      {0x0304, Answer::Yes, nullptr, true, true},
      {0x037F, Answer::No, nullptr, true, true},
      {0x0381, Answer::No, "Firmware 0x81 must be downgraded to 0x80, flash contents may be lost. Continue?", false,
       false},
      {0x03FF, Answer::Yes, "Firmware 0xFF must be downgraded to 0x80, flash contents may be lost. Continue?", true,
       true},
      {0x0303, Answer::No, "Firmware 0x03 must be updated to 0x80, all games will be erased. Continue?", false, false},
      {0x0301, Answer::Yes, "Firmware 0x01 must be updated to 0x80, all games will be erased. Continue?", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << "release " << row.release);
    startAt(tinyAt(row.release));
    asked.clear();
    resetFirmwareBox();
    scriptedAnswer = row.answer;
    EXPECT_EQ(gate(), row.result);
    if (row.question) {
      // A No is told what it kept, in a box of its own.
      ASSERT_EQ(asked.size(), row.answer == Answer::No ? 2u : 1u);
      EXPECT_EQ(asked[0].text, row.question);
      EXPECT_EQ(asked[0].caption, "Lorikeet");
      EXPECT_EQ(asked[0].buttons, MessageButtons::YesNo);
      EXPECT_EQ(asked[0].defaultAnswer, Answer::No);
      EXPECT_EQ(asked[0].purpose, Purpose::FirmwareUpdate);
      if (row.answer == Answer::No) {
        char refusal[128];
        std::snprintf(refusal, sizeof refusal,
                      "Lorikeet works only with its own firmware (0x80); the gadget runs 0x%02X and was not changed.",
                      row.release & 0xFF);
        EXPECT_EQ(asked[1].text, refusal);
        EXPECT_EQ(asked[1].buttons, MessageButtons::Ok);
        EXPECT_EQ(asked[1].purpose, Purpose::FirmwareKept);
      }
      EXPECT_EQ(update.refused, row.answer == Answer::No);
    } else {
      EXPECT_TRUE(asked.empty());
    }
    EXPECT_EQ(countInstalls(), row.updated ? 1 : 0);
    if (row.updated) {
      EXPECT_EQ(firmwareBoxTexts(), (std::vector<std::string>{"Hello", "Updating firmware...", kUpdated}));
      EXPECT_EQ(connection->info.firmwareVersion, 0x80);
      EXPECT_EQ(gadget::config().identity.release, 0x0380);
    } else {
      EXPECT_TRUE(firmwareBoxTexts().empty());
      // Refused or not needed: the gadget was asked nothing.
      EXPECT_TRUE(gadget::requests().empty());
    }
  }
}

TEST_F(FirmwareUpdateTest, TheImageLandsAtTheTopWithTwoErasesAndThirtyPrograms) {
  // A gadget that does not come back keeps the image where the update put it.
  gadget::Config config = tinyAt(0x0340);
  config.restart.comesBack = false;
  startAt(config);
  EXPECT_FALSE(gate());
  EXPECT_EQ(flashBytes(kImageOffset, firmwareImageSize()), imageBytes());
  // The rest of the second sector was erased with it.
  EXPECT_EQ(flashBytes(kImageOffset + firmwareImageSize(), 8192 - firmwareImageSize()),
            Bytes(8192 - firmwareImageSize(), 0xFF));

  std::vector<uint32_t> erases;
  std::vector<std::pair<uint32_t, size_t>> programs;
  for (const Bytes& t : basicTransfers()) {
    if (t.size() < 4) continue;
    uint32_t address = t[1] << 16 | t[2] << 8 | t[3];
    if (t[0] == 0x20) erases.push_back(address);
    if (t[0] == 0x02) programs.push_back({address, t.size() - 4});
  }
  EXPECT_EQ(erases, (std::vector<uint32_t>{0xFF0000, 0xFF1000}));
  ASSERT_EQ(programs.size(), 30u);
  for (size_t i = 0; i < programs.size(); ++i) {
    EXPECT_EQ(programs[i].first, 0xFF0000 + 256 * i);
    EXPECT_EQ(programs[i].second, i < 29 ? 256u : 77u);
  }
}

TEST_F(FirmwareUpdateTest, AfterSuccessTheDisplacedFlashIsRestoredByteForByte) {
  startAt(tinyAt(0x0340));
  Bytes displaced(16384);
  for (size_t i = 0; i < displaced.size(); ++i) displaced[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  putSector(112, Bytes(displaced.begin(), displaced.begin() + 4096));
  putSector(113, Bytes(displaced.begin() + 4096, displaced.begin() + 8192));
  putSector(114, Bytes(displaced.begin() + 8192, displaced.begin() + 12288));
  putSector(127, Bytes(displaced.begin() + 12288, displaced.end()));
  EXPECT_TRUE(gate());
  EXPECT_EQ(flashBytes(kImageOffset, 12288), Bytes(displaced.begin(), displaced.begin() + 12288));
  EXPECT_EQ(flashBytes(0x7F000, 4096), Bytes(displaced.begin() + 12288, displaced.end()));
  EXPECT_EQ(connection->info.firmwareVersion, 0x80);
  EXPECT_EQ(connection->info.layoutVersion, 3);
}

TEST_F(FirmwareUpdateTest, TheReconnectWaitsTwentyTimesThenFailsWithoutRestoring) {
  struct Row {
    const char* what;
    gadget::FirmwareRestart restart;
    bool result;
    uint64_t leastMs, mostMs;  // simulated time from the install request to the end
    bool another = false;      // a second gadget with the tool's firmware is plugged in
  } rows[] = {
      // The other gadget is never opened: only the one updated gets the restore.
      {"back late, another gadget plugged in", {5600, true, -1}, true, 5700, 7000, true},
      {"never back, another gadget plugged in", {0, false, -1}, false, 7500, 7550, true},
      // Tries at 0, 300, ... 5,700 ms; the gadget is back for the twentieth,
      // the restore takes a little more, and the success line stays 1 s.
      {"back late but in time", {5600, true, -1}, true, 5700, 7000},
      // Twenty failed tries and a pause after each, then the failure shown for 1.5 s.
      {"back after the last try", {6100, true, -1}, false, 7500, 7550},
      {"never back", {0, false, -1}, false, 7500, 7550},
      // Found at the fifth try, refused, the failure shown.
      {"back with another firmware", {1000, true, 0x7F}, false, 2700, 2750},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    gadget::Config config = tinyAt(0x0340);
    config.restart = row.restart;
    startAt(config);
    Bytes displaced(8192, 0x5A);
    putSector(112, Bytes(displaced.begin(), displaced.begin() + 4096));
    putSector(113, Bytes(displaced.begin(), displaced.begin() + 4096));
    gadget::Identity other;
    other.path = "virtual:other";
    other.serial = "LK-000002";
    if (row.another) gadget::addDevice(other);
    resetFirmwareBox();
    EXPECT_EQ(gate(), row.result);
    EXPECT_EQ(std::count(gadget::opens().begin(), gadget::opens().end(), other.path), 0);
    EXPECT_GE(sinceInstallMs(), row.leastMs);
    EXPECT_LE(sinceInstallMs(), row.mostMs);
    if (row.result) {
      EXPECT_EQ(flashBytes(kImageOffset, 8192), displaced);
      EXPECT_EQ(firmwareBoxTexts().back(), kUpdated);
    } else {
      // No restore: the image is still where the update wrote it.
      EXPECT_EQ(flashBytes(kImageOffset, firmwareImageSize()), imageBytes());
      EXPECT_EQ(firmwareBoxTexts().back(), kFailed);
    }
  }
}

TEST_F(FirmwareUpdateTest, TheBoxCannotBeClosedAndShowsTheConversionsProgress) {
  startAt(tinyAt(0x0340));
  // The worker waits in its first request until the box has been tried.
  std::atomic<bool> tried{false};
  std::atomic<bool> waited{false};
  gadget::setRequestHook([&](const gadget::Request&) {
    if (!waited.exchange(true)) waitUntil([&] { return tried.load(); });
  });
  bool stayedOpen = false;
  QString caption;
  QSize size, expected;
  QTimer::singleShot(0, [&] {
    QWidget* box = firmwareBox();
    if (!box) {
      tried = true;
      return;
    }
    caption = box->windowTitle();
    size = box->size();
    DialogUnits units = dialogUnits(box->font());
    expected = QSize(units.width(124), units.height(30));
    box->close();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &escape);
    stayedOpen = box->isVisible() && firmwareBox() == box;
    showMigrationProgress(update.port, 0.5f);
    tried = true;
  });
  bool updated = false;
  update.connection = connection;
  traceOf([&] { updated = checkFirmware(nullptr, update); });
  EXPECT_TRUE(updated);
  gadget::setRequestHook(nullptr);
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(caption.toStdString(), "Lorikeet");
  EXPECT_EQ(size, expected);
  EXPECT_EQ(firmwareBoxTexts(),
            (std::vector<std::string>{"Hello", "Updating firmware...", "Updating flash (50%)...", kUpdated}));
  EXPECT_EQ(firmwareBox(), nullptr);
}

TEST_F(FirmwareUpdateTest, FromLayoutOneAtVersionThreeOnlyTheMenuIsRebuilt) {
  startAt(tinyAt(0x0103));
  // A layout-1 game in block 2: its header lists blocks 2 and 3 and its name.
  Bytes header(4096, 0xFF);
  header[0] = 2;
  header[1] = 3;
  const char16_t name[] = u"Old game";
  std::memcpy(header.data() + 16, name, sizeof name);
  putSector(32, header);
  Bytes blockZero = flashBytes(0, 4096);
  EXPECT_TRUE(gate());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "Firmware 0x03 must be updated to 0x80, all games will be erased. Continue?");
  // Nothing was converted: the old header and block 0 stay as they were.
  EXPECT_EQ(flashBytes(0x20000, 4096), header);
  EXPECT_EQ(flashBytes(0, 4096), blockZero);
  // The menu was rebuilt from the current layout's (empty) directory.
  EXPECT_EQ(gadget::bootChoice().kind, gadget::BootKind::Nothing);
  EXPECT_EQ(countRequests(gadget::RequestKind::GetFeature, 0x08), 1);
}

// Above version 3 the games of the older layouts are kept: converted after
// the update, with the conversion's progress in the box, and a menu over them.
TEST_F(FirmwareUpdateTest, OlderLayoutsAreConvertedAfterTheUpdate) {
  struct Row {
    const char* what;
    uint16_t release;
    std::vector<OldGame> (*put)();
  } rows[] = {
      {"layout 1", 0x0140, [] { return putBlockLibrary(4); }},
      {"layout 2", 0x0240,
       [] {
         std::vector<OldGame> games{sampleGame("A.fds", 2, 1), sampleGame("B.fds", 1, 2)};
         putPageGame(games[0], 0, {run(32, 16), run(48, 16)});
         putPageGame(games[1], 0, {run(64, 16)});
         return games;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    gadget::Config config = configWithChip(0xEF, 0x40, 0x14);  // 1 MB, 16 blocks
    config.identity.release = row.release;
    startAt(config);
    std::vector<OldGame> games = row.put();
    resetFirmwareBox();
    EXPECT_TRUE(gate());
    EXPECT_TRUE(asked.empty());
    const std::vector<std::string>& texts = firmwareBoxTexts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[2], "Updating flash (0%)...");
    EXPECT_EQ(gadget::bootChoice().kind, gadget::BootKind::FlashMenu);
    ASSERT_TRUE(scanGames(*connection));
    EXPECT_EQ(gameTable().count, static_cast<int>(games.size()));
    for (const OldGame& game : games) EXPECT_EQ(readBackFault(*connection, game), "");
  }
}

TEST_F(FirmwareUpdateTest, TheStartEndsBeforeTheWindowWhenTheGateCloses) {
  struct Row {
    uint16_t release;
    Answer answer;
    gadget::FirmwareRestart restart;
    int code;
  } rows[] = {
      // Refused: the program could not do its work.
      {0x0381, Answer::No, {}, 1},
      {0x0340, Answer::Yes, {0, false, -1}, 0},
      {0x0340, Answer::Yes, {}, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.release);
    gadget::Config config = tinyAt(row.release);
    config.restart = row.restart;
    startGadget(config);
    scriptedAnswer = row.answer;
    int code = 1;
    traceOf([&] { code = startProgram(connection); });
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(mainWindow() != nullptr, row.code == -1);
    if (mainWindow()) {
      // The window's own open after the update set its title.
      EXPECT_EQ(mainWindow()->windowTitle().toStdString(), "Lorikeet (4M)");
      closeMainWindow();
    }
  }
}

class GadgetFirmwareTest : public StoreTest {};

// The gadget's bootloader: what it finds at the top of the flash decides the
// version it comes back with; the library stays in the flash.
TEST_F(GadgetFirmwareTest, AnImageIsInstalledOnlyWhenWhole) {
  Bytes image(firmwareImage(), firmwareImage() + firmwareImageSize());
  auto broken = [&](size_t at) {
    Bytes b = image;
    b[at] ^= 0x01;
    return b;
  };
  struct Row {
    const char* what;
    Bytes top;
    gadget::FirmwareRestart restart;
    uint16_t release;  // after the restart
  } rows[] = {
      {"the placeholder image", image, {}, 0x0380},
      {"a byte of its body changed", broken(4000), {}, 0x0340},
      {"its marker changed", broken(3), {}, 0x0340},
      {"its size past the flash", broken(47), {}, 0x0340},
      {"erased flash", Bytes(8192, 0xFF), {}, 0x0340},
      {"the image, back as told", image, {1000, true, 0x7F}, 0x037F},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    gadget::Config config = tinyAt(0x0340);
    config.restart = row.restart;
    useChip(config);
    putRawGame("Kept", 0, {run(32, 16)});
    Bytes top = row.top;
    top.resize(8192, 0xFF);
    putSector(112, Bytes(top.begin(), top.begin() + 4096));
    putSector(113, Bytes(top.begin() + 4096, top.end()));
    Bytes before = gadget::chip().memory;
    ASSERT_TRUE(dev_installFirmware(*connection));
    EXPECT_FALSE(gadget::plugged());
    EXPECT_TRUE(gadget::restarting());
    // The old connection is dead for good; the gadget is back after its restart time.
    uint8_t id[3];
    EXPECT_FALSE(oldSpi_readReg(*connection, 0x9F, id, 3));
    gadget::advanceMicros(999000);
    EXPECT_FALSE(open());
    gadget::advanceMicros(1000);
    ASSERT_TRUE(open());
    EXPECT_EQ(gadget::config().identity.release, row.release);
    EXPECT_EQ(connection->info.firmwareVersion, row.release & 0xFF);
    EXPECT_EQ(gadget::chip().memory, before);
  }
}

TEST_F(GadgetFirmwareTest, BelowTheToolsFirmwareOnlyTheBasicSetIsAnswered) {
  struct Row {
    uint16_t release;
    bool fullSet;
  } rows[] = {{0x037F, false}, {0x0340, false}, {0x0380, true}};
  for (const Row& row : rows) {
    useChip(tinyAt(row.release));
    uint8_t status = 0;
    EXPECT_TRUE(oldSpi_readReg(*connection, 0x05, &status, 1));
    EXPECT_EQ(dev_erase(*connection, 40, 0x20), row.fullSet);
    uint16_t list[512];
    EXPECT_EQ(dev_headerList(*connection, list) >= 0, row.fullSet);
  }
}

TEST_F(GadgetFirmwareTest, UnpluggedWhileRestartingItStaysAwayUntilPluggedIn) {
  useChip(tinyAt(0x0340));
  oldSpi_writeFirmware(*connection, firmwareImage(), firmwareImageSize());
  ASSERT_TRUE(dev_installFirmware(*connection));
  gadget::unplug();
  gadget::advanceMicros(10'000'000);
  EXPECT_FALSE(open());
  gadget::plug();
  ASSERT_TRUE(open());
  EXPECT_EQ(connection->info.firmwareVersion, 0x80);
}

// A journal that cannot be read: the box names it and offers Set aside...,
// which asks what may be lost; the journal is moved whole, or stays when the
// user closes or says no, and the window opens only once it went.
TEST_F(FirmwareUpdateTest, ADamagedJournalIsSetAsideFromTheBoxOnlyWhenTheUserSaysSo) {
  struct Row {
    const char* what;
    int choice;     // 1: Set aside..., 0: Close
    Answer answer;  // to the question that follows Set aside...
    bool passes;
  };
  const Row rows[] = {
      {"set aside", 1, Answer::Yes, true},
      {"closed", 0, Answer::Yes, false},
      {"set aside, then no", 1, Answer::No, false},
  };
  static std::vector<ChoiceRequest> offered;
  DialogScript withChoice{answer, [](const ChoiceRequest& request, QWidget*) {
                            offered.push_back(request);
                            return offered.size() == 1 ? scriptedChoice : 0;
                          },
                          nullptr};
  setDialogScript(&withChoice);
  const Bytes spoilt(100, 0x42);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    startAt(tinyAt(0x0380));
    const std::string journal = journalPath(gadget::config().identity.serial);
    writeFile(journal, spoilt);
    asked.clear();
    offered.clear();
    scriptedChoice = row.choice;
    scriptedAnswer = row.answer;
    EXPECT_EQ(gate(), row.passes);
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered[0].firstButton, "Set aside...");
    EXPECT_NE(offered[0].text.find("The firmware update's journal " + journal + " is damaged"), std::string::npos)
        << offered[0].text;
    EXPECT_EQ(asked.size(), row.choice == 1 ? (row.passes ? 2u : 1u) : 0u);
    if (row.choice == 1) {
      EXPECT_NE(asked[0].text.find("may hold the only copy of the 8 KB"), std::string::npos) << asked[0].text;
      EXPECT_EQ(asked[0].defaultAnswer, Answer::No);
    }
    EXPECT_EQ(std::filesystem::exists(journal), !row.passes);
    // Set aside, the journal no longer holds the library.
    EXPECT_EQ(libraryHold().empty(), row.passes) << libraryHold();
    EXPECT_EQ(readFile(row.passes ? journal + ".damaged-1" : journal), spoilt);
    std::filesystem::remove(journal);
    std::filesystem::remove(journal + ".damaged-1");
  }
}

}  // namespace
