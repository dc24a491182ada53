// Commands not built yet: each helper replaces its entries with its own file.
#include "cli/cli_commands.h"
#include "cli/cli_common.h"

namespace {
int pending(const char* name) {
  cliError("'%s' is not built yet", name);
  return kExitFailed;
}
}  // namespace

int runDisk(const CliArgs&) { return pending("disk"); }
int runPcLoad(const CliArgs&) { return pending("pcload"); }
int runHash(const CliArgs&) { return pending("hash"); }
const char* diskHelp() { return "Usage: lorikeet-cli disk read|write\n"; }
const char* pcloadHelp() { return "Usage: lorikeet-cli pcload FILE\n"; }
const char* hashHelp() { return "Usage: lorikeet-cli hash FILE [--dat DAT]\n"; }
