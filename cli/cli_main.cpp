// lorikeet-cli: the window's engines, driven from the command line.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/log.h"
#include "cli/cli_commands.h"
#include "cli/cli_common.h"
#include "device/gadget_lock.h"
#include "device/update_journal.h"
#include "gadget/gadget_dir.h"

namespace {

struct Command {
  const char* name;
  int (*run)(const CliArgs& args);
  const char* (*help)();
  const char* summary;
};

const Command kCommands[] = {
    {"info", runInfo, infoHelp, "the gadget, its flash, firmware and library"},
    {"disk", runDisk, diskHelp, "read a disk into a file, write a file to disks"},
    {"flash", runFlash, flashHelp, "the library in the gadget's flash"},
    {"pcload", runPcLoad, pcloadHelp, "serve an image to the RAM adapter"},
    {"firmware", runFirmware, firmwareHelp, "update the gadget's firmware"},
    {"hash", runHash, hashHelp, "CRC32, MD5 and SHA-1 of an image's sides"},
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

}  // namespace

int main(int argc, char** argv) {
  // Standard output carries results (JSON among them), never the window's trace.
  setTraceShown(false);
  std::vector<std::string> words(argv + 1, argv + argc);
  std::string virtualDir;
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
      continue;
    }
    if (word.rfind("--virtual-gadget=", 0) == 0) {
      virtualDir = word.substr(17);
      continue;
    }
    if (!word.empty() && word[0] == '-') return cliUsageError("", "unknown option '" + word + "'");
    break;
  }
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
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      --i;
    } else if (args[i].rfind("--virtual-gadget=", 0) == 0) {
      virtualDir = args[i].substr(17);
      args.erase(args.begin() + static_cast<long>(i));
      --i;
    } else if (args[i] == "--") {
      break;
    }
  }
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
  setLockFolder(virtualDir.empty() ? defaultLockFolder() : virtualDir);
  return command->run(args);
}
