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

// An empty folder is a script's unset variable: never the real gadget.
TEST(CliTest, AnEmptyVirtualGadgetFolderIsAUsageError) {
  const char* said = "lorikeet-cli: --virtual-gadget was given an empty folder (see 'lorikeet-cli --help')\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--virtual-gadget", "", "info"},
           {"--virtual-gadget=", "flash", "list"},
           {"flash", "list", "--virtual-gadget", ""},
           {"info", "--json", "--virtual-gadget="},
           {"--virtual-gadget", "", "flash", "remove", "x.fds"},
       }) {
    CliRun run = runCli(args);
    EXPECT_EQ(run.status, 2) << args[0] << " " << args[1];
    EXPECT_EQ(run.err, said) << args[0] << " " << args[1];
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
