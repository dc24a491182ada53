// lorikeet-cli: the window's engines, driven from the command line.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/cli_common.h"
#include "cli/cli_interrupt.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/paths.h"
#include "device/connection.h"
#include "device/gadget_lock.h"
#include "device/update_journal.h"
#include "gadget/gadget_dir.h"

namespace {

struct Command {
  const char* name;
  int (*run)(const ConnectionRef& connection, const CliArgs& args);
  const char* (*help)();
  const char* summary;
};

const Command kCommands[] = {
    {"info", runInfo, infoHelp, "the gadget, its flash, firmware and library"},
    {"disk", runDisk, diskHelp, "read a disk into a file, write a file to disks"},
    {"flash", runFlash, flashHelp, "the library in the gadget's flash"},
    {"pcload", runPcLoad, pcloadHelp, "serve an image to the RAM adapter"},
    {"firmware", runFirmware, firmwareHelp, "update the gadget's firmware; show or set aside its journal"},
    {"hash", runHash, hashHelp, "CRC32, MD5 and SHA-1 of an image's sides"},
    {"inspect", runInspect, inspectHelp, "what each side of an image says about itself"},
    {"compare", runCompare, compareHelp, "two dumps compared side by side, file by file"},
    {"convert", runConvert, convertHelp, "an image from one file form into another"},
};

void printHelp() {
  std::printf(
      "Usage: lorikeet-cli [--virtual-gadget DIR] COMMAND [OPTIONS]\n"
      "\n"
      "Reads and writes Famicom Disk System disks and keeps the game library of\n"
      "a Lorikeet gadget, from the command line.\n"
      "\n"
      "Commands:\n");
  for (const Command& c : kCommands) std::printf("  %-9s %s\n", c.name, c.summary);
  std::printf(
      "\n"
      "  --virtual-gadget DIR  talk to a virtual gadget whose state is kept in DIR\n"
      "  --help                show this text; COMMAND --help shows a command's\n"
      "  --version             show the version\n"
      "\n"
      "Exit status: 0 success, 1 the work failed, 2 a usage error.\n");
}

int emptyGadgetFolder() { return cliUsageError("", "--virtual-gadget was given an empty folder"); }

// The words of the command line and the command they name, run.
int runCommandLine(const ConnectionRef& connection, int argc, char** argv) {
  std::vector<std::string> words = programArguments(argc, argv);
  if (!words.empty()) words.erase(words.begin());
  std::string virtualDir;
  // Given, but empty: a script's unset variable, never the real gadget.
  bool gadgetGivenEmpty = false;
  size_t at = 0;
  for (; at < words.size(); ++at) {
    const std::string& word = words[at];
    if (word == "--help" || word == "-h") {
      printHelp();
      return kExitOk;
    }
    if (word == "--version") {
      std::printf("lorikeet-cli %s\n", LORIKEET_VERSION);
      return kExitOk;
    }
    if (word == "--virtual-gadget") {
      if (at + 1 >= words.size()) return cliUsageError("", "--virtual-gadget needs a folder");
      virtualDir = words[++at];
      gadgetGivenEmpty = gadgetGivenEmpty || virtualDir.empty();
      continue;
    }
    if (word.rfind("--virtual-gadget=", 0) == 0) {
      virtualDir = word.substr(17);
      gadgetGivenEmpty = gadgetGivenEmpty || virtualDir.empty();
      continue;
    }
    if (!word.empty() && word[0] == '-') return cliUsageError("", "unknown option '" + word + "'");
    break;
  }
  if (gadgetGivenEmpty) return emptyGadgetFolder();
  if (at >= words.size()) return cliUsageError("", "no command given");
  const Command* command = nullptr;
  for (const Command& c : kCommands)
    if (words[at] == c.name) command = &c;
  if (!command) return cliUsageError("", "unknown command '" + words[at] + "'");
  CliArgs args(words.begin() + static_cast<long>(at) + 1, words.end());
  // The virtual gadget's options may also follow the command.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--virtual-gadget" && i + 1 < args.size()) {
      virtualDir = args[i + 1];
      gadgetGivenEmpty = gadgetGivenEmpty || virtualDir.empty();
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      --i;
    } else if (args[i].rfind("--virtual-gadget=", 0) == 0) {
      virtualDir = args[i].substr(17);
      gadgetGivenEmpty = gadgetGivenEmpty || virtualDir.empty();
      args.erase(args.begin() + static_cast<long>(i));
      --i;
    } else if (args[i] == "--") {
      break;
    }
  }
  if (gadgetGivenEmpty) return emptyGadgetFolder();
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      std::printf("%s", command->help());
      return kExitOk;
    }
  }
  if (!virtualDir.empty()) {
    std::string error;
    if (!startVirtualGadget(virtualDir, error)) {
      cliError("%s", error.c_str());
      return kExitFailed;
    }
  }
  // A virtual gadget's journals and lock stay with it: another folder is
  // another gadget.
  setJournalFolder(virtualDir.empty() ? defaultJournalFolder() : virtualDir);
  // Settings of their own, where the environment names a folder for them.
  if (std::string folder = settingsFolderFromEnvironment(); !folder.empty()) setSettingsFolder(folder);
  setLockFolder(virtualDir.empty() ? defaultLockFolder() : virtualDir);
  return command->run(connection, args);
}

}  // namespace

int main(int argc, char** argv) {
  // Standard output carries results (JSON among them), never the window's trace.
  setTraceShown(false);
  ignoreBrokenPipes();
  prepareConsole();
  // The program's one connection; every command that works on the gadget takes it.
  auto connection = std::make_shared<Connection>();
  int status = runCommandLine(connection, argc, argv);
  // A worker that outlived its command (PC Load past its quit wait) still
  // uses the gadget: the connection is closed only when nothing holds it.
  closeWhenUnheld(connection, std::chrono::seconds(1));
  // What could not be written (the rest of a list, a result) is a failure,
  // told by the status alone: there is nowhere left to say it.
  std::fflush(stdout);
  if (outputFailed() && status != kExitUsage) return kExitFailed;
  return status;
}
