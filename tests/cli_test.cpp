// The command line's own conventions: help, version and usage errors.
#include <gtest/gtest.h>

#include "cli_run.h"

namespace {

TEST(CliTest, ProgramOptionsAndUsageErrors) {
  expectCliCases({
      {{"--help"}, 0, "", "Usage: lorikeet-cli"},
      {{"--version"}, 0, "", "lorikeet-cli "},
      {{}, 2, "lorikeet-cli: no command given"},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
      {{"--bogus", "info"}, 2, "unknown option '--bogus'"},
      {{"--virtual-gadget"}, 2, "--virtual-gadget needs a folder"},
  });
}

}  // namespace
