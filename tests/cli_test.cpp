// The command line's own conventions: help, version and usage errors.
#include <gtest/gtest.h>

#include "cli_run.h"

namespace {

TEST(CliTest, ProgramOptionsAndUsageErrors) {
  struct Row {
    std::vector<std::string> args;
    int status;
    const char* out;  // a part of standard output
    const char* err;  // a part of standard error
  } rows[] = {
      {{"--help"}, 0, "Usage: lorikeet-cli", ""},
      {{"--version"}, 0, "lorikeet-cli ", ""},
      {{}, 2, "", "lorikeet-cli: no command given"},
      {{"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
      {{"--bogus", "info"}, 2, "", "unknown option '--bogus'"},
      {{"--virtual-gadget"}, 2, "", "--virtual-gadget needs a folder"},
  };
  for (const Row& row : rows) {
    CliRun run = runCli(row.args);
    std::string shown;
    for (const std::string& a : row.args) shown += a + " ";
    EXPECT_EQ(run.status, row.status) << shown << run.err;
    EXPECT_NE(run.out.find(row.out), std::string::npos) << shown << run.out;
    EXPECT_NE(run.err.find(row.err), std::string::npos) << shown << run.err;
  }
}

}  // namespace
