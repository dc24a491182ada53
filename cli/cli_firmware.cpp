// lorikeet-cli firmware update: the start-up gate's update, run on purpose.

#include <cstdio>
#include <string>

#include "cli/cli_commands.h"
#include "cli/cli_common.h"
#include "device/connection.h"
#include "firmware/firmware_update.h"
#include "store/migration.h"
#include "store/store_error.h"

namespace {

void boxLine(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// The gate's question, answered by --yes or by the person at the terminal;
// without either the update is refused (a script must say yes on purpose).
int confirm(const std::string& question, bool yes) {
  if (question.empty() || yes) return kExitOk;
  if (!inputIsTerminal())
    return cliUsageError("firmware", std::string("the update asks \"") + question +
                                         "\" and no one is at the terminal; give --yes to answer yes");
  if (askYes(question)) return kExitOk;
  cliError("firmware update cancelled");
  return kExitFailed;
}

}  // namespace

int runFirmware(const CliArgs& args) {
  ParsedArgs parsed;
  std::string error;
  if (!parseOptions(args, {{"--yes", false}}, parsed, error)) return cliUsageError("firmware", error);
  if (parsed.positional.empty()) return cliUsageError("firmware", "no firmware command given");
  if (parsed.positional[0] != "update")
    return cliUsageError("firmware", "unknown firmware command '" + parsed.positional[0] + "'");
  if (parsed.positional.size() > 1)
    return cliUsageError("firmware", "unexpected '" + parsed.positional[1] + "'");
  if (!cliOpenGadget()) return kExitFailed;
  uint8_t version = deviceInfo.firmwareVersion;
  if (version == kToolFirmwareVersion) {
    // The open finished any update cut off after its install; one it could
    // not finish is a failure still.
    bool unfinished = updateUnfinished();
    dev_close();
    if (unfinished) return kExitFailed;
    std::fprintf(stderr, "The gadget already runs the tool's firmware (0x%02X).\n", version);
    return kExitOk;
  }
  if (int status = confirm(firmwareQuestion(version), parsed.has("--yes")); status != kExitOk) {
    dev_close();
    return status;
  }
  std::fprintf(stderr, "Updating firmware 0x%02X to 0x%02X...\n", version, kToolFirmwareVersion);
  setMigrationTextSink(boxLine);
  FirmwareBoxLink link;
  link.setText = boxLine;
  int result = firmwareUpdateThread(link);
  setMigrationTextSink(nullptr);
  dev_close();
  if (!result) {
    cliError("the firmware update failed: %s", storeError());
    if (updateUnfinished())
      std::fprintf(stderr, "Its journal is kept: the next command that opens the gadget finishes it.\n");
    return kExitFailed;
  }
  if (lastUpdateEnd() == UpdateEnd::MenuBlocked) std::fprintf(stderr, "%s\n", storeError());
  std::fprintf(stderr, "The gadget now runs firmware 0x%02X.\n", kToolFirmwareVersion);
  return kExitOk;
}

const char* firmwareHelp() {
  return "Usage: lorikeet-cli firmware update [--yes]\n"
         "\n"
         "Installs the firmware the tool carries, as the window does at start-up\n"
         "when the gadget runs another one, and converts a library kept in an\n"
         "older layout. A gadget already on the tool's firmware is left alone.\n"
         "\n"
         "  --yes  answers yes to the update's question (all games erased, or a\n"
         "         downgrade); without it the question is asked at the terminal,\n"
         "         and refused when no one is there\n";
}
