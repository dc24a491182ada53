/*
 * Splits a command's words into options and the rest, opens the gadget for a command, asks on the
 * terminal and draws the progress line, with everything it prints going to standard error so that
 * standard output is left for results. Opening runs in a fixed order: dev_open, then the finishing
 * of interrupted work, then, for commands that need it, the firmware check. The progress functions
 * share one ProgressState without a lock, so they and the functions that print around them belong
 * on one thread. Errors and prompts end the progress line for good, while a log line only clears
 * it until the next update.
 */
#include "cli/cli_common.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <iostream>

#include "cli/cli_port.h"
#include "device/connection.h"
#include "firmware/firmware_update.h"
#include "store/store_error.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

bool ParsedArgs::has(const char* name) const {
  return std::any_of(options.begin(), options.end(), [name](const auto& o) { return o.first == name; });
}

// There is no break in the loop, so a later option overwrites an earlier one. A flag that was
// given yields "" and not the fallback, so flags are asked for with has().
std::string ParsedArgs::value(const char* name, const std::string& fallback) const {
  std::string found = fallback;
  for (const auto& [optionName, optionValue] : options)
    if (optionName == name) found = optionValue;
  return found;
}

// Words are added to parsed as they are read, so after a failure it holds those before the bad one
// and must not be used.
bool parseOptions(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                  ParsedArgs& parsed, std::string& error) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty word count as positional. Before "--", a word such as "-5" is looked
    // up as an option and refused if no spec has that name.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::string value;
    bool inlineValue = false;
    // Only the first '=' splits: "--name=a=b" gives the value "a=b", and "--name=" gives an empty
    // value without taking the next word.
    if (size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    auto spec = std::find_if(specs.begin(), specs.end(), [&](const OptionSpec& s) { return name == s.name; });
    if (spec == specs.end()) {
      error = "unknown option '" + name + "'";
      return false;
    }
    if (!spec->takesValue) {
      if (inlineValue) {
        error = name + " takes no value";
        return false;
      }
    } else if (!inlineValue) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return false;
      }
      // The next word is taken whatever it looks like, even one that starts with '-', and the
      // increment keeps the loop from reading it again.
      value = args[++i];
    }
    parsed.options.emplace_back(name, value);
  }
  return true;
}

bool parseCount(const std::string& text, int low, int high, int& value) {
  // Nine digits reach at most 999,999,999, which fits an int, so the sum below can't overflow.
  // Leading zeros count towards the nine. On failure value is left as it was.
  if (text.empty() || text.size() > 9) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return false;
  value = n;
  return true;
}

void cliError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatText(format, args);
  va_end(args);
  endProgress();
  std::fprintf(stderr, "lorikeet-cli: %s\n", text.c_str());
}

void cliWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) cliError("warning: %s", warning.c_str());
}

int cliUsageError(const std::string& command, const std::string& reason) {
  std::string help = command.empty() ? "lorikeet-cli --help" : "lorikeet-cli " + command + " --help";
  cliError("%s (see '%s')", reason.c_str(), help.c_str());
  return kExitUsage;
}

void cliFinishInterruptedUpdate(const ConnectionRef& connection) {
  // Finishing is tried only on the tool's own firmware; on another version the gadget is left as
  // it is.
  if (connection->info.firmwareVersion != kToolFirmwareVersion || !workUnfinished(*connection)) return;
  // Taken before the work runs, because the Done message depends on what was unfinished at the
  // start: a menu that was merely rewritten ends without a further line.
  const bool update = updateUnfinished(*connection);
  if (update) {
    std::fprintf(stderr, "Finishing the interrupted firmware update of %s...\n", connection->info.serialNumber.c_str());
  } else {
    std::fprintf(stderr, "Writing the menu an interrupted change left out of date...\n");
  }
  // The conversion's progress lines on standard error; the outcome is said below.
  FirmwareUpdate finishing;
  finishing.connection = connection;
  finishing.port = makeCliPort(std::make_shared<CliPortPolicy>());
  finishing.saysFailure = false;
  UpdateEnd end = finishInterruptedUpdate(finishing);
  switch (end) {
    case UpdateEnd::Done:
      if (update) std::fprintf(stderr, "The firmware update of %s is finished.\n",
                               connection->info.serialNumber.c_str());
      break;
    case UpdateEnd::MenuBlocked:
      std::fprintf(stderr, "%s\n", storeError());
      break;
    case UpdateEnd::Failed:
      cliError("the interrupted firmware update could not be finished: %s", storeError());
      if (finishing.journalDamaged)
        std::fprintf(stderr,
                     "To see what it holds: lorikeet-cli firmware journal show. To move it aside (it is kept, never "
                     "deleted) and use the library again: lorikeet-cli firmware journal set-aside.\n");
      break;
  }
}

bool cliOpenGadget(const ConnectionRef& connection) {
  // The terminal has no title to set.
  if (!dev_open(*connection, Port{})) {
    cliError("%s", dev_openError(*connection).c_str());
    return false;
  }
  // The outcome doesn't change the result: the gadget stays open and the command goes on even when
  // the finishing failed.
  cliFinishInterruptedUpdate(connection);
  return true;
}

bool inputIsTerminal() { return isatty(fileno(stdin)) != 0; }
bool errorIsTerminal() { return isatty(fileno(stderr)) != 0; }

bool askLine(const std::string& prompt, std::string& line) {
  endProgress();
  std::fprintf(stderr, "%s", prompt.c_str());
  std::fflush(stderr);
  // At the end of input nobody pressed Enter, so the line break after the prompt is printed here.
  if (!std::getline(std::cin, line)) {
    std::fprintf(stderr, "\n");
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool askYes(const std::string& question) {
  std::string line;
  if (!askLine(question + " [y/N] ", line)) return false;
  // Exactly these four spellings agree; an empty line, "YES" or the end of input is a no.
  return line == "y" || line == "Y" || line == "yes" || line == "Yes";
}

namespace {

// One progress line at a time, on the thread that runs the command's work.
struct ProgressState {
  bool active = false;
  std::string label;
  std::chrono::steady_clock::time_point start;
  // At -1 nothing stands on the line, so even a first fraction of 0 is shown.
  int lastShown = -1;  // percent, or tenth for plain lines
  size_t lastWidth = 0;
};
ProgressState progress;

}  // namespace

void beginProgress(const std::string& label) {
  endProgress();
  progress = ProgressState{};
  progress.active = true;
  progress.label = label;
  progress.start = std::chrono::steady_clock::now();
}

void showCliProgress(float fraction) {
  if (!progress.active) beginProgress("");
  fraction = std::clamp(fraction, 0.0f, 1.0f);
  if (!errorIsTerminal()) {
    // Rounded down: 0.37 gives 3 and prints 30%, and 100% appears only at 1.0.
    int tenth = static_cast<int>(fraction * 10);
    if (tenth == progress.lastShown) return;
    progress.lastShown = tenth;
    std::fprintf(stderr, "%s%s%d%%\n", progress.label.c_str(), progress.label.empty() ? "" : " ", tenth * 10);
    return;
  }
  int percent = static_cast<int>(fraction * 100);
  if (percent == progress.lastShown) return;
  progress.lastShown = percent;
  std::string text = progress.label + (progress.label.empty() ? "" : " ") + std::to_string(percent) + "%";
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
  // The estimate waits for some progress and a second of work, since dividing by a tiny fraction
  // would give wild times. 30 s at 0.25 gives 30 * 0.75 / 0.25 = 90 s, shown as ", 1:30 left".
  if (fraction > 0.02f && elapsed > 1.0) {
    int left = static_cast<int>(elapsed * (1.0 - fraction) / fraction + 0.5);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, ", %d:%02d left", left / 60, left % 60);
    text += buffer;
  }
  size_t width = text.size();
  // "\r" doesn't erase, so a shorter text is padded to cover the old one: 18 characters after 20
  // get two spaces. The width kept is the one without padding.
  if (width < progress.lastWidth) text.append(progress.lastWidth - width, ' ');
  progress.lastWidth = width;
  std::fprintf(stderr, "\r%s", text.c_str());
  std::fflush(stderr);
}

void endProgress() {
  // Only a terminal line that is still standing needs a line break; plain lines have their own.
  // The reset makes a second call harmless.
  if (progress.active && errorIsTerminal() && progress.lastShown >= 0) std::fprintf(stderr, "\n");
  progress = ProgressState{};
}

void printLogLine(const std::string& line) {
  if (progress.active && errorIsTerminal() && progress.lastShown >= 0) {
    std::fprintf(stderr, "\r%s\r", std::string(progress.lastWidth, ' ').c_str());
    // Forgetting the last percentage makes the next update draw the line again even if the
    // percentage hasn't moved. The start time stays, so the time left remains right.
    progress.lastShown = -1;
    progress.lastWidth = 0;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

std::vector<std::string> logTextLines(const char* text) {
  std::vector<std::string> lines;
  std::string all = text;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    // Two line ends in a row give an empty piece, which is dropped: "a\n\nb" becomes "a" and "b".
    if (end > start) lines.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool cliOpenGadgetWithToolFirmware(const ConnectionRef& connection) {
  if (!cliOpenGadget(connection)) return false;
  if (connection->info.firmwareVersion == kToolFirmwareVersion) return true;
  cliError("the gadget runs firmware 0x%02X, not the tool's 0x%02X; run 'lorikeet-cli firmware update' first",
           connection->info.firmwareVersion, kToolFirmwareVersion);
  // The open succeeded, so the refusal has to close the gadget itself; callers that get false have
  // nothing to close.
  dev_close(*connection);
  return false;
}
