// lorikeet-cli firmware update: the start-up gate's update, run on purpose.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/cli_commands.h"
#include "cli/cli_common.h"
#include "cli/cli_port.h"
#include "device/connection.h"
#include "firmware/firmware_update.h"
#include "store/store_error.h"

namespace {

// The update's question, answered by --yes or by the person at the
// terminal; without either the update is refused (a script must say yes on
// purpose). unanswered: the question no one was there to answer.
std::shared_ptr<CliPortPolicy> answersOf(bool yes, std::shared_ptr<std::string> unanswered) {
  auto policy = std::make_shared<CliPortPolicy>();
  policy->message = [yes, unanswered](const MessageRequest& request) -> std::optional<Answer> {
    if (request.purpose == Purpose::FirmwareUpdate) {
      if (yes) return Answer::Yes;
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
  if (!unanswered.empty())
    return cliUsageError("firmware", "the update asks \"" + unanswered +
                                         "\" and no one is at the terminal; give --yes to answer yes");
  cliError("%s", firmwareRefusedText(version).c_str());
  return kExitFailed;
}

}  // namespace

int runFirmware(const ConnectionRef& connection, const CliArgs& args) {
  ParsedArgs parsed;
  std::string error;
  if (!parseOptions(args, {{"--yes", false}}, parsed, error)) return cliUsageError("firmware", error);
  if (parsed.positional.empty()) return cliUsageError("firmware", "no firmware command given");
  if (parsed.positional[0] != "update")
    return cliUsageError("firmware", "unknown firmware command '" + parsed.positional[0] + "'");
  if (parsed.positional.size() > 1)
    return cliUsageError("firmware", "unexpected '" + parsed.positional[1] + "'");
  if (!cliOpenGadget(connection)) return kExitFailed;
  uint8_t version = connection->info.firmwareVersion;
  if (version == kToolFirmwareVersion) {
    // The open finished any update cut off after its install; one it could
    // not finish is a failure still.
    bool unfinished = updateUnfinished(*connection);
    dev_close(*connection);
    if (unfinished) return kExitFailed;
    std::fprintf(stderr, "The gadget already runs the tool's firmware (0x%02X).\n", version);
    return kExitOk;
  }
  auto unanswered = std::make_shared<std::string>();
  FirmwareUpdate update;
  update.connection = connection;
  update.port = makeCliPort(answersOf(parsed.has("--yes"), unanswered));
  if (!confirmFirmwareUpdate(update, version)) {
    dev_close(*connection);
    return refusal(*unanswered, version);
  }
  std::fprintf(stderr, "Updating firmware 0x%02X to 0x%02X...\n", version, kToolFirmwareVersion);
  int result = firmwareUpdateThread(update);
  dev_close(*connection);
  if (!result) {
    cliError("the firmware update failed: %s", storeError());
    if (updateUnfinished(*connection))
      std::fprintf(stderr, "Its journal is kept: the next command that opens the gadget finishes it.\n");
    return kExitFailed;
  }
  if (update.lastEnd == UpdateEnd::MenuBlocked) std::fprintf(stderr, "%s\n", storeError());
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
