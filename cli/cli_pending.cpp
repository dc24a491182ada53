// Commands not built yet: each helper replaces its entries with its own file.
#include "cli/cli_commands.h"
#include "cli/cli_common.h"

namespace {
int pending(const char* name) {
  cliError("'%s' is not built yet", name);
  return kExitFailed;
}
}  // namespace

int runInfo(const CliArgs&) { return pending("info"); }
int runFlash(const CliArgs&) { return pending("flash"); }
int runFirmware(const CliArgs&) { return pending("firmware"); }
const char* infoHelp() { return "Usage: lorikeet-cli info [--json]\n"; }
const char* flashHelp() { return "Usage: lorikeet-cli flash list|add|remove|save|dump\n"; }
const char* firmwareHelp() { return "Usage: lorikeet-cli firmware update\n"; }
