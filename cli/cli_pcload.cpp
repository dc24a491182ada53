// lorikeet-cli pcload: the PC Load tab's worker, served until Ctrl+C.

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "cli/cli_commands.h"
#include "cli/cli_common.h"
#include "cli/cli_interrupt.h"
#include "cli/cli_port.h"
#include "core/paths.h"
#include "disk/image_files.h"
#include "disk/image_sides.h"
#include "library/image_path.h"
#include "pcload/emulation.h"

namespace {

constexpr std::chrono::milliseconds kLookEvery{100};

// The worker tells every change of the disk in its own lines; of its
// display the command line needs only the side a pass reads, as the label of
// its progress. Held weakly: the emulation holds the port that holds this.
std::shared_ptr<CliPortPolicy> pcloadPolicy(const std::weak_ptr<const EmuState>& served) {
  auto policy = std::make_shared<CliPortPolicy>();
  policy->progressLabel = [served] {
    std::shared_ptr<const EmuState> emu = served.lock();
    return emu ? emuDisplay(*emu).sideText : std::string();
  };
  policy->progressOnlyOnTerminal = true;
  return policy;
}

// n and p step the sides, e ejects or inserts, q ends: a line each.
void readKeys(EmuQueueRef queue) {
  std::string line;
  while (!interrupted() && std::getline(std::cin, line)) {
    if (line == "n") postEmuCommand(queue, stepCommand(1));
    if (line == "p") postEmuCommand(queue, stepCommand(-1));
    if (line == "e") postEmuCommand(queue, toggleCommand());
    if (line == "q") requestInterrupt();
  }
}

int sidesServed(const std::string& path, bool addSaver) {
  int sides = countSides(path);
  return sides > 0 && addSaver && checkGdFile(path) == kKindGameDoctor ? sides + 1 : sides;
}

}  // namespace

int runPcLoad(const ConnectionRef& connection, const CliArgs& args) {
  ParsedArgs parsed;
  std::string error;
  if (!parseOptions(args, {{"--saver", false}, {"--side", true}, {"--no-save", false}}, parsed, error))
    return cliUsageError("pcload", error);
  if (parsed.positional.size() != 1) return cliUsageError("pcload", "pcload takes one image file");
  const std::string& path = parsed.positional[0];
  bool addSaver = parsed.has("--saver");
  bool noSave = parsed.has("--no-save");
  int side = 1;
  if (parsed.has("--side") && !parseCount(parsed.value("--side"), 1, 16, side))
    return cliUsageError("pcload", "--side takes a side number from 1 to 16");
  if (imagePathTooLong(path)) {
    cliError("%s", imagePathTooLongMessage(path).c_str());
    return kExitFailed;
  }
  std::error_code ec;
  int sides = std::filesystem::is_regular_file(pathOf(path), ec) ? sidesServed(path, addSaver) : 0;
  if (sides == 0) {
    cliError("%s is not a disk image (an FDS or QD file or a Game Doctor side)", path.c_str());
    return kExitFailed;
  }
  cliWarnings(imageFileWarnings(path));
  if (side > sides) {
    cliError("%s has %d side(s), so there is no side %d", path.c_str(), sides, side);
    return kExitFailed;
  }
  // A read-only image would lose every save the game makes.
  std::string readOnly = noSave ? std::string() : readOnlyImageFile(path, addSaver);
  if (!readOnly.empty()) {
    cliError("%s", readOnlyImageMessage(readOnly).c_str());
    return kExitFailed;
  }
  if (!cliOpenGadgetWithToolFirmware(connection)) return kExitFailed;

  catchInterrupts();
  auto emu = std::make_shared<EmuState>(connection);
  printLogLine("Serving " + path + " to the RAM adapter; Ctrl+C ejects the disk and ends." +
               (inputIsTerminal() ? " Keys (then Enter): n next side, p previous, e eject/insert, q end." : ""));
  EmuWorkerRef worker = startEmuWorker(emu, makeCliPort(pcloadPolicy(emu)));
  postEmuCommand(worker->queue, openCommand(path, addSaver, noSave));
  if (side > 1) postEmuCommand(worker->queue, stepCommand(side - 1));
  // Standard input may be closed in a script: only a terminal gives keys,
  // and its end ends nothing.
  if (inputIsTerminal()) std::thread(readKeys, worker->queue).detach();

  bool endedAlone = false;
  while (!interrupted()) {
    if (waitForEmuWorker(worker, kLookEvery)) {
      endedAlone = true;
      break;
    }
  }
  if (!endedAlone) {
    postEmuCommand(worker->queue, quitCommand());
    if (!waitForEmuWorker(worker, std::chrono::milliseconds(kPcLoadQuitWaitMs))) {
      cliError("PC Load did not end within %d seconds", kPcLoadQuitWaitMs / 1000);
      return kExitFailed;
    }
  }
  endProgress();
  if (endedAlone) {
    cliError("PC Load ended: the gadget stopped answering");
    return kExitFailed;
  }
  printLogLine("Ended; the gadget was told that no disk is inserted.");
  return kExitOk;
}

const char* pcloadHelp() {
  return "Usage: lorikeet-cli pcload FILE [--saver] [--side N] [--no-save]\n"
         "\n"
         "Serves FILE to the RAM adapter behind the gadget until Ctrl+C (or SIGTERM):\n"
         "an FDS or QD file, or any side of a Game Doctor set (.A, .B, ...). What the\n"
         "game saves is written back into the image file (a QD file in its own form,\n"
         "the checksums made); before the first save its original is kept beside it\n"
         "as FILE.bak. Each pass and save is shown on standard error.\n"
         "  --saver   give a Game Doctor set without its .S file the built-in save side\n"
         "  --side N  insert side N (1 is the first) instead of the first\n"
         "  --no-save serve FILE without storing what the game saves (a read-only\n"
         "            FILE is refused without it)\n"
         "At a terminal, type n (next side), p (previous side), e (eject or insert)\n"
         "or q (end), each followed by Enter. Ctrl+C ejects the disk (the gadget is\n"
         "told that no disk is inserted) and ends; the end of standard input does not.\n"
         "Exit status: 0 ended by Ctrl+C or q, 1 the gadget or the image failed, 2 a\n"
         "usage error.\n";
}
