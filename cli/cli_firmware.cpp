// lorikeet-cli firmware update: the start-up gate's update, run on purpose;
// firmware journal show and set-aside: the way out of a journal that cannot
// be read.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/cli_commands.h"
#include "cli/cli_common.h"
#include "cli/cli_port.h"
#include "device/connection.h"
#include "firmware/firmware_update.h"
#include "device/update_journal.h"
#include "store/scan.h"
#include "store/sector_map.h"
#include "store/store_error.h"

namespace {

// The update's question, answered by --yes or by the person at the
// terminal; without either the update is refused (a script must say yes on
// purpose). unanswered: the question no one was there to answer.
std::shared_ptr<CliPortPolicy> answersOf(bool yes, std::shared_ptr<std::string> unanswered) {
  // The function keeps its own share of unanswered, so the text it stores can still be read by
  // runFirmware once the question is over.
  auto policy = std::make_shared<CliPortPolicy>();
  policy->message = [yes, unanswered](const MessageRequest& request) -> std::optional<Answer> {
    if (request.purpose == Purpose::FirmwareUpdate) {
      if (yes) return Answer::Yes;
      // Storing the text is what later tells "no one was there" from a person's No, as both answer
      // No.
      if (!inputIsTerminal()) {
        *unanswered = request.text;
        return Answer::No;
      }
      return askYes(request.text) ? Answer::Yes : Answer::No;
    }
    // The command says itself why it ends.
    if (request.purpose == Purpose::FirmwareKept) return Answer::Ok;
    return std::nullopt;
  };
  return policy;
}

// No at the terminal: the same words as the window's refusal.
int refusal(const std::string& unanswered, uint8_t version) {
  // A text here means no one could be asked, which is a usage error that --yes would cure. Empty
  // means a person said No, and that ends as a plain failure.
  if (!unanswered.empty())
    return cliUsageError("firmware", "the update asks \"" + unanswered +
                                         "\" and no one is at the terminal; give --yes to answer yes");
  cliError("%s", firmwareRefusedText(version).c_str());
  return kExitFailed;
}

std::string bytesText(const std::vector<uint8_t>& bytes) { return std::to_string(bytes.size()) + " bytes"; }

// Each field as far as the file could be read; the rest as not readable.
void printReading(const JournalReading& r) {
  const UpdateJournal& j = r.journal;
  const char* unread = "(not readable)";
  std::printf("Journal:        %s (%zu bytes)\n", r.path.c_str(), r.fileBytes);
  std::printf("Serial:         %s\n", r.serialRead ? j.serial.c_str() : unread);
  // One flag covers both values, so old firmware and old layout are shown or left out together.
  if (r.versionsRead) {
    std::printf("Old firmware:   0x%02X\n", j.oldFirmware);
    std::printf("Old layout:     %d\n", j.oldLayout);
  } else {
    std::printf("Old firmware:   %s\nOld layout:     %s\n", unread, unread);
  }
  if (r.stageRead) {
    std::printf("Stage:          %s (%d)\n", updateStageName(j.stage), static_cast<int>(j.stage));
  } else {
    std::printf("Stage:          %s\n", unread);
  }
  // The joined text is a temporary that lives until the printf call ends, so its c_str() may be
  // passed on but not kept.
  std::printf("Backup:         %s\n", r.backupRead ? (bytesText(j.backup) + " of the flash the image displaced").c_str() : unread);
  // The flag is tested before the content: a part that wasn't read could be just as empty as one
  // the journal doesn't have, and would be shown as "none". The pending sector below follows the
  // same order.
  if (!r.block0Read) {
    std::printf("Block 0:        %s\n", unread);
  } else if (j.block0.empty()) {
    std::printf("Block 0:        none\n");
  } else {
    std::printf("Block 0:        %s, to block %d\n", bytesText(j.block0).c_str(), j.block0Target);
  }
  if (!r.pendingRead) {
    std::printf("Pending sector: %s\n", unread);
  } else if (j.pendingSector.empty()) {
    std::printf("Pending sector: none\n");
  } else {
    std::printf("Pending sector: %s for 0x%X\n", bytesText(j.pendingSector).c_str(), j.pendingAddress);
  }
  if (r.readable()) {
    std::printf("State:          sound; the next connection finishes the update from it\n");
  } else {
    std::printf("State:          damaged; reading stops at byte %zu: %s. What is shown above is as the file holds "
                "it and may be wrong.\n",
                r.stopsAt, r.stop.c_str());
  }
}

// Only the gadget's serial is needed: it is opened without finishing the
// update, which would remove a sound journal before it could be shown.
bool openForJournal(const ConnectionRef& connection) {
  if (dev_open(*connection, Port{})) return true;
  cliError("%s", dev_openError(*connection).c_str());
  return false;
}

int showJournal(const ConnectionRef& connection) {
  if (!openForJournal(connection)) return kExitFailed;
  // Copied before the connection is closed, since the journal is looked up and reported by it
  // afterwards.
  const std::string serial = connection->info.serialNumber;
  dev_close(*connection);
  JournalReading reading;
  // Having no journal is a normal answer for show and ends with status 0, while set-aside, which
  // then has nothing to do, ends as failed.
  if (!readUpdateJournal(serial, reading)) {
    std::printf("The gadget %s has no firmware update journal.\n", serial.c_str());
    return kExitOk;
  }
  printReading(reading);
  return kExitOk;
}

// After the journal went: the library as the library commands find it, and
// the games the lost copy may have touched.
int checkLibraryAfterSetAside(const ConnectionRef& connection) {
  // Opens the gadget again, this time the way library commands do. That only makes sense now that
  // the damaged journal has been moved.
  if (!cliOpenGadgetWithToolFirmware(connection)) return kExitFailed;
  initSectorMap(*connection);
  bool scanned = scanGames(*connection);
  // Names and count are gathered while the gadget is still open, and reported after it is closed.
  std::vector<std::string> touched = gamesInDisplacedFlash(*connection);
  int count = gameTable().count;
  dev_close(*connection);
  // The names in touched come from the same reading of the library, so they are reported only if
  // the scan worked.
  if (!scanned) {
    cliError("the library cannot be read: %s", storeError());
    return kExitFailed;
  }
  std::fprintf(stderr, "The library can be used again (%d games).\n", count);
  for (const std::string& name : touched)
    std::fprintf(stderr,
                 "%s has sectors in the flash the firmware image displaced: save it ('lorikeet-cli flash save') "
                 "and compare it with its image.\n",
                 name.c_str());
  return kExitOk;
}

int setAsideJournal(const ConnectionRef& connection, bool yes) {
  if (!openForJournal(connection)) return kExitFailed;
  const std::string serial = connection->info.serialNumber;
  JournalReading reading;
  if (!readUpdateJournal(serial, reading)) {
    dev_close(*connection);
    cliError("the gadget %s has no firmware update journal", serial.c_str());
    return kExitFailed;
  }
  // Only a damaged journal may go: a sound one is what the cut-off update is finished from. From
  // here on every early return closes the connection first.
  if (reading.readable()) {
    dev_close(*connection);
    cliError("the journal %s can be read: the next command that opens the gadget finishes the update from it, so "
             "it is not set aside",
             reading.path.c_str());
    return kExitFailed;
  }
  // Made from the open connection and the reading, so the gadget stays open until the question is
  // settled.
  const std::string question = setAsideQuestion(*connection, reading);
  if (!yes) {
    // Tested before askYes, so a script without --yes gets a usage error with the question in it
    // and the journal stays where it is.
    if (!inputIsTerminal()) {
      dev_close(*connection);
      return cliUsageError("firmware", "setting the journal aside asks \"" + question +
                                           "\" and no one is at the terminal; give --yes to answer yes");
    }
    if (!askYes(question)) {
      dev_close(*connection);
      std::fprintf(stderr, "The journal %s is left in place.\n", reading.path.c_str());
      return kExitFailed;
    }
  }
  std::string keptAs, error;
  // keptAs is filled for the message after a success, error for the one after a failure.
  bool moved = setAsideDamagedJournal(*connection, keptAs, error);
  // Closed on success too, because checkLibraryAfterSetAside opens the gadget itself.
  dev_close(*connection);
  if (!moved) {
    cliError("%s", error.c_str());
    return kExitFailed;
  }
  std::fprintf(stderr, "The journal is kept as %s.\n", keptAs.c_str());
  return checkLibraryAfterSetAside(connection);
}

int runJournal(const ConnectionRef& connection, const ParsedArgs& parsed) {
  // The word "journal" is positional[0], so a complete command has exactly two: "journal show
  // extra" has three and is refused for 'extra'.
  if (parsed.positional.size() < 2) return cliUsageError("firmware", "no journal command given");
  if (parsed.positional.size() > 2) return cliUsageError("firmware", "unexpected '" + parsed.positional[2] + "'");
  const std::string& command = parsed.positional[1];
  if (command == "show") return showJournal(connection);
  if (command == "set-aside") return setAsideJournal(connection, parsed.has("--yes"));
  return cliUsageError("firmware", "unknown journal command '" + command + "'");
}

}  // namespace

int runFirmware(const ConnectionRef& connection, const CliArgs& args) {
  ParsedArgs parsed;
  std::string error;
  if (!parseOptions(args, {{"--yes", false}}, parsed, error)) return cliUsageError("firmware", error);
  if (parsed.positional.empty()) return cliUsageError("firmware", "no firmware command given");
  // Branches off before cliOpenGadget: that open finishes a pending update, and the journal
  // commands have to see the journal first.
  if (parsed.positional[0] == "journal") return runJournal(connection, parsed);
  if (parsed.positional[0] != "update")
    return cliUsageError("firmware", "unknown firmware command '" + parsed.positional[0] + "'");
  if (parsed.positional.size() > 1)
    return cliUsageError("firmware", "unexpected '" + parsed.positional[1] + "'");
  if (!cliOpenGadget(connection)) return kExitFailed;
  // Copied now because the messages below need the version the gadget had before the update.
  uint8_t version = connection->info.firmwareVersion;
  if (version == kToolFirmwareVersion) {
    // The open finished any update cut off after its install; one it could
    // not finish is a failure still.
    bool unfinished = updateUnfinished(*connection);
    dev_close(*connection);
    // The firmware is the right one, but a cut-off update still isn't finished, so this must not
    // end as a success.
    if (unfinished) return kExitFailed;
    std::fprintf(stderr, "The gadget already runs the tool's firmware (0x%02X).\n", version);
    return kExitOk;
  }
  // Shared with the port's policy, which fills it when the question finds no one to answer.
  // refusal then reads it.
  auto unanswered = std::make_shared<std::string>();
  FirmwareUpdate update;
  update.connection = connection;
  update.port = makeCliPort(answersOf(parsed.has("--yes"), unanswered));
  // Nothing is installed before this returns true; a No closes the gadget and leaves its firmware
  // as it is.
  if (!confirmFirmwareUpdate(update, version)) {
    dev_close(*connection);
    return refusal(*unanswered, version);
  }
  std::fprintf(stderr, "Updating firmware 0x%02X to 0x%02X...\n", version, kToolFirmwareVersion);
  int result = firmwareUpdateThread(update);
  dev_close(*connection);
  // Zero means the update failed.
  if (!result) {
    cliError("the firmware update failed: %s", storeError());
    // Asked again because a failure need not leave a journal; the promise to finish the update is
    // made only if there is one to finish.
    if (updateUnfinished(*connection))
      std::fprintf(stderr, "Its journal is kept: the next command that opens the gadget finishes it.\n");
    return kExitFailed;
  }
  // This end still counts as a success: its text is printed as a notice, and the command goes on
  // to exit status 0.
  if (update.lastEnd == UpdateEnd::MenuBlocked) std::fprintf(stderr, "%s\n", storeError());
  std::fprintf(stderr, "The gadget now runs firmware 0x%02X.\n", kToolFirmwareVersion);
  return kExitOk;
}

const char* firmwareHelp() {
  return "Usage: lorikeet-cli firmware update [--yes]\n"
         "       lorikeet-cli firmware journal show\n"
         "       lorikeet-cli firmware journal set-aside [--yes]\n"
         "\n"
         "Installs the firmware the tool carries, as the window does at start-up\n"
         "when the gadget runs another one, and converts a library kept in an\n"
         "older layout. A gadget already on the tool's firmware is left alone.\n"
         "\n"
         "  --yes  answers yes to the update's question (all games erased, or a\n"
         "         downgrade); without it the question is asked at the terminal,\n"
         "         and refused when no one is there\n"
         "\n"
         "An update cut off is finished from its journal, kept on the PC. A journal\n"
         "that cannot be read (cut short, overwritten, another gadget's) holds the\n"
         "library until it is set aside:\n"
         "\n"
         "  journal show       prints what the journal holds, as far as it can be\n"
         "                     read, and where reading stops\n"
         "  journal set-aside  moves a damaged journal beside itself as\n"
         "                     NAME.damaged-N (never deleted) after a question on\n"
         "                     what may be lost; --yes answers it. The library can\n"
         "                     then be used again\n";
}
