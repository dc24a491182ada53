// The program entry: options, the HID backend, Qt, and the message loop.

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QStyleFactory>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "device/connection.h"
#include "device/gadget_lock.h"
#include "device/update_journal.h"
#include "gadget/gadget.h"
#include "gadget/gadget_dir.h"
#include "hid/hid.h"
#include "pcload/emulation.h"
#include "window/dialogs.h"
#include "window/disk_page.h"
#include "window/flash_page.h"
#include "window/program.h"
#include "window/update_check.h"

namespace {

void printHelp() {
  std::printf(
      "Usage: lorikeet [--virtual-gadget DIR]\n"
      "\n"
      "Reads and writes Famicom Disk System disks and keeps the game library of\n"
      "a Lorikeet gadget.\n"
      "\n"
      "  --virtual-gadget DIR  talk to a virtual gadget instead of the hardware;\n"
      "                        its flash and its drive's disk are kept in DIR\n"
      "  --help                show this text\n"
      "  --version             show the version\n");
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      printHelp();
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("lorikeet %s\n", LORIKEET_VERSION);
      return 0;
    }
  }

  // Qt takes its own options (-platform, -style, ...) out of the list first.
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

  // What Qt left, in UTF-8: on Windows argv holds the ANSI code page, Qt's
  // list the command line as typed.
  std::vector<std::string> words;
  for (const QString& word : QCoreApplication::arguments()) words.push_back(word.toStdString());
  std::string virtualDir;
  // Given, but empty: a script's unset variable, never the real gadget.
  bool gadgetGivenEmpty = false;
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "--virtual-gadget" && i + 1 < words.size()) {
      virtualDir = words[++i];
      gadgetGivenEmpty = gadgetGivenEmpty || virtualDir.empty();
      continue;
    }
    if (words[i].rfind("--virtual-gadget=", 0) == 0) {
      virtualDir = words[i].substr(17);
      gadgetGivenEmpty = gadgetGivenEmpty || virtualDir.empty();
      continue;
    }
    std::fprintf(stderr, "lorikeet: unknown option '%s'\n", words[i].c_str());
    printHelp();
    return 2;
  }

  if (gadgetGivenEmpty) {
    const char* text = "--virtual-gadget was given an empty folder";
    std::fprintf(stderr, "lorikeet: %s\n", text);
    MessageRequest request;
    request.text = text;
    request.icon = MessageIcon::Error;
    showMessage(request, nullptr);
    return 2;
  }
  if (!virtualDir.empty()) {
    std::string error;
    if (!startVirtualGadget(virtualDir, error)) {
      std::fprintf(stderr, "lorikeet: %s\n", error.c_str());
      return 1;
    }
  }
  // A virtual gadget's journals and lock stay with it: another folder is
  // another gadget.
  setJournalFolder(virtualDir.empty() ? defaultJournalFolder() : virtualDir);
  // Settings of their own, where the environment names a folder for them.
  if (std::string folder = settingsFolderFromEnvironment(); !folder.empty()) setSettingsFolder(folder);
  setLockFolder(virtualDir.empty() ? defaultLockFolder() : virtualDir);

  // The program's one connection: the window and its workers share it.
  auto connection = std::make_shared<Connection>();
  int code = startProgram(connection);
  if (code >= 0) return code;
  code = app.exec();
  // A drive operation the user chose to stop finishes its save; one that
  // does not end within a second ends with the process, before anything it
  // uses is torn down. The Flash page waited for its worker when it closed;
  // so did the PC Load page, and one that outlived that wait ends here too.
  auto running = [] {
    return diskOperationRunning() || flashOperationRunning() || publishedEmuWorker() != nullptr;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // An update check the window's close gave up on is joined if it has ended
  // since, and never waited for again.
  bool checkEnded = stopUpdateCheck(std::chrono::milliseconds(0));
  if (running() || !checkEnded) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  // Nothing holds the gadget any more but the program itself.
  closeWhenUnheld(connection, std::chrono::seconds(1));
  return code;
}
