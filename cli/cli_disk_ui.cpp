/*
 * Answers a drive operation through a table of plain functions that all work on one static state,
 * so one operation can run at a time. Installing resets the state, catches Ctrl+C and hands the
 * table to the drive code; from then on questions count sides and retries, log lines leave the
 * last reason, and progress takes its label from the side count. Removing takes the table back but
 * leaves the record readable.
 */
#include "cli/cli_disk_ui.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "cli/cli_common.h"
#include "cli/cli_interrupt.h"
#include "cli/cli_port.h"
#include "drive/disk_ui.h"

namespace {

struct CliDiskUiState {
  CliDiskOptions options;
  CliDiskRecord record;
  int retriesUsed = 0;  // on the side being read
  std::string progressLabel;
};
CliDiskUiState state;

// Between two sides: the person turns or changes the disk.
bool askTurn() {
  const char* verb = state.options.reading ? "read" : "write";
  // snprintf cuts a prompt that wouldn't fit instead of writing past the buffer.
  char prompt[96];
  std::snprintf(prompt, sizeof prompt, "Turn or change the disk, then press Enter to %s side %d (q: finish): ",
                verb, state.record.sidesDone + 1);
  return askTwoButtons(prompt, "go on", "finish", true);
}

int answerChoice(ChoiceRequest request) {
  if (interrupted()) return 0;
  if (request.purpose == Purpose::NextSide) {
    ++state.record.sidesDone;
    state.retriesUsed = 0;
    if (state.options.sides > 0) {
      // With --sides 2, side 1 leaves the count at 1 and goes on; side 2 brings it to 2 and ends
      // the read.
      if (state.record.sidesDone >= state.options.sides) return 0;
      if (!inputIsTerminal()) return 1;
    }
    return askTurn() ? 1 : 0;
  }
  // A failed side is known by its button text here, not by the request's purpose, so a change of
  // the word "Retry" would send the question to the person despite --retries.
  if (request.firstButton == "Retry" && state.options.retries >= 0) {
    if (state.retriesUsed < state.options.retries) {
      ++state.retriesUsed;
      printLogLine("Retry " + std::to_string(state.retriesUsed) + " of " + std::to_string(state.options.retries) +
                   ".");
      return 1;
    }
    state.record.sideFailed = true;
    return 0;
  }
  std::string text = request.caption.empty() ? request.text : request.caption + ": " + request.text;
  bool first = askButtons(text, request.firstButton, request.secondButton, true);
  if (request.firstButton == "Retry" && !first) state.record.sideFailed = true;
  return first ? 1 : 0;
}

Answer answerMessage(MessageRequest request) {
  // A message with only an OK button asks nothing, so it becomes a log line and never waits for
  // input.
  if (request.buttons == MessageButtons::Ok) {
    printLogLine(request.text);
    return Answer::Ok;
  }
  bool yesNo = request.buttons == MessageButtons::YesNo;
  Answer positive = yesNo ? Answer::Yes : Answer::Ok;
  Answer negative = yesNo ? Answer::No : Answer::Cancel;
  if (interrupted()) return negative;
  if (request.purpose == Purpose::NextSide) {
    ++state.record.sidesDone;
    if (!inputIsTerminal()) return positive;
    return askTurn() ? positive : negative;
  }
  bool first = askButtons(request.text, yesNo ? "Yes" : "OK", yesNo ? "No" : "Cancel",
                      request.defaultAnswer == positive);
  return first ? positive : negative;
}

void logLines(const char* text) {
  for (const std::string& line : logTextLines(text)) {
    // The closing words say how it ended but not why, so they must not replace the reason.
    if (line != "Done." && line != "Stopped." && line != "Failed.") state.record.lastLine = line;
    printLogLine(line);
  }
}

void showProgress(float value) {
  std::string label = std::string(state.options.reading ? "Reading" : "Writing") + " side " +
                      std::to_string(state.record.sidesDone + 1);
  // A new progress line begins only when the label changes, as from "Reading side 1" to "Reading
  // side 2", not at every step.
  if (label != state.progressLabel) {
    beginProgress(label);
    state.progressLabel = label;
  }
  showCliProgress(value);
}

bool stopRequested() { return interrupted(); }

const DiskUi terminalUi{
    .askMessage = answerMessage,
    .askChoice = answerChoice,
    .log = logLines,
    .progress = showProgress,
    .stopRequested = stopRequested,
};

}  // namespace

void installCliDiskUi(const CliDiskOptions& options) {
  // Reset and filled before setDiskUi, because the functions in the table read this state.
  state = CliDiskUiState{};
  state.options = options;
  catchInterrupts();
  setDiskUi(&terminalUi);
}

void removeCliDiskUi() {
  setDiskUi(nullptr);
  endProgress();
}

// The reference is to the static state: the next installCliDiskUi clears what it shows.
const CliDiskRecord& cliDiskRecord() { return state.record; }
