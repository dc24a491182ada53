#pragma once
// What every command of lorikeet-cli shares: its exit statuses, its options,
// its one-line failures, the terminal it may ask on and its progress line.

#include <string>
#include <vector>

#include "core/log.h"
#include "device/connection.h"

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the work failed
constexpr int kExitUsage = 2;   // the command line was wrong

// A command's words after its name, split into options and the rest.
struct OptionSpec {
  const char* name;  // "--format"
  bool takesValue;
};
struct ParsedArgs {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // name, value ("" for a flag)
  bool has(const char* name) const;
  // The last value given for the option, or fallback.
  std::string value(const char* name, const std::string& fallback = "") const;
};
// False with a one-line reason for an unknown option or a missing value.
// "--name=value" and "--name value" both work; "--" ends the options.
bool parseOptions(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                  ParsedArgs& parsed, std::string& error);
// A whole decimal number in [low, high]; false otherwise.
bool parseCount(const std::string& text, int low, int high, int& value);

// "lorikeet-cli: TEXT" on standard error, one line.
void cliError(const char* format, ...) LORIKEET_PRINTF(1, 2);
// Each "lorikeet-cli: warning: TEXT" on standard error: what an input
// lacks while the work goes on with what is there.
void cliWarnings(const std::vector<std::string>& warnings);
// A usage error: the reason, then where the command's help is; kExitUsage.
int cliUsageError(const std::string& command, const std::string& reason);

// Opens the gadget (the virtual one when the program was given one); false
// with "Device not found." on standard error. A firmware update cut off
// after its install is finished first (cliFinishInterruptedUpdate).
bool cliOpenGadget(const ConnectionRef& connection);
// Says on standard error that it finishes the update, and how that ended;
// one that could not be finished leaves the library held (every scan
// fails with the reason), so nothing can be erased or written.
void cliFinishInterruptedUpdate(const ConnectionRef& connection);
// Opens the gadget for work that needs the tool's firmware (the library, the
// drive, PC Load), as the window does before any page: on another firmware
// it is closed again, false with the sentence that asks for the update.
bool cliOpenGadgetWithToolFirmware(const ConnectionRef& connection);

// Whether a person is at the terminal: standard input and standard error.
bool inputIsTerminal();
bool errorIsTerminal();
// Prints the prompt on standard error and reads one line from standard
// input; false at the end of the input.
bool askLine(const std::string& prompt, std::string& line);
// Asks "QUESTION [y/N] " that way; true only for y or yes.
bool askYes(const std::string& question);

// The progress of long work: one updating line with the percentage and the
// time left when standard error is a terminal, a plain line at each tenth
// otherwise. Begin it with a label; fractions outside [0, 1] are clamped.
void beginProgress(const std::string& label);
void showCliProgress(float fraction);
void endProgress();
// The lines of a log text that are not empty, without their line ends.
std::vector<std::string> logTextLines(const char* text);
// A line of log above the progress line: on a terminal the progress line is
// cleared first and drawn again at its next update; the label stays.
void printLogLine(const std::string& line);
