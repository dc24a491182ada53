#pragma once
// Runs the real lorikeet-cli executable as a user would, with a deadline.

#include <chrono>
#include <string>
#include <vector>

struct CliRun {
  int status = -1;  // the exit status; -1 when it did not end in time or crashed
  std::string out;  // standard output
  std::string err;  // standard error
  bool sawLine = true;  // runCliUntilInterrupted: the awaited text came in time
};

// Runs lorikeet-cli with these arguments, standard input fed from input (then
// closed). Not a terminal: progress comes as plain lines and questions are
// read from input.
CliRun runCli(const std::vector<std::string>& args, const std::string& input = "",
              std::chrono::milliseconds limit = std::chrono::seconds(90));

// Runs lorikeet-cli with standard input closed at once, waits until its
// standard error shows awaited, then interrupts it as Ctrl+C does (SIGINT)
// and waits for its end. Without the text within the limit it is interrupted
// all the same, with sawLine false.
CliRun runCliUntilInterrupted(const std::vector<std::string>& args, const std::string& awaited,
                              std::chrono::milliseconds limit = std::chrono::seconds(60));

// Runs lorikeet-cli with standard input empty and its standard output (and,
// with errorToo, its standard error) into a pipe that is read until `lines`
// lines came and then closed, as 'lorikeet-cli ... | head -N' does (0 lines:
// closed at once, as '| true'). out holds what was read; err the standard
// error when it went elsewhere, or how the program was killed.
CliRun runCliIntoClosedPipe(const std::vector<std::string>& args, int lines, bool errorToo,
                            std::chrono::milliseconds limit = std::chrono::seconds(90));

// A row of a table of runs: the arguments, the exit status and parts of what
// the run printed.
struct CliCase {
  std::vector<std::string> args;
  int status;
  std::string err;  // a part of standard error
  std::string out{};  // a part of standard output; empty (the default): nothing is printed there
};
// Runs each case with the arguments in front of its own, and checks its exit
// status and both outputs; a failure names the case's arguments.
void expectCliCases(const std::vector<CliCase>& cases, const std::vector<std::string>& before = {});
