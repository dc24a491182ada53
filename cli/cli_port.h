#pragma once
// The command line's side of the port, one for every command: log lines on
// standard error, results and refusals said there too, progress on the
// progress line, Ctrl+C as the stop. A command answers the questions it
// knows by their purpose (from its options); any other question goes to
// the person at the terminal, or else gets the answer that ends safely.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/port.h"

struct CliPortPolicy {
  // The command's own answers; nullopt: not answered here.
  std::function<std::optional<Answer>(const MessageRequest& request)> message;
  std::function<std::optional<int>(const ChoiceRequest& request)> choice;
  // Empty: no file is given.
  std::function<FileAnswer(const FileRequest& request)> file;
  // Every event after the port has shown it: a command keeps its record from them.
  std::function<void(const PortEvent& event)> seen;
  // The progress line's label; the first Progress opens the line, Busy
  // {false} closes it.
  std::function<std::string()> progressLabel;
  // Progress only on a terminal: elsewhere its plain lines, repeated for
  // every pass of a long session, would bury the log.
  bool progressOnlyOnTerminal = false;
};

Port makeCliPort(std::shared_ptr<CliPortPolicy> policy);

// Asks at the terminal until a known answer comes: Enter gives the default,
// q the second button (the one that ends safely), a button's name in any case
// that button. False (the second) at the end of the input or after Ctrl+C.
bool askTwoButtons(const std::string& prompt, const std::string& first, const std::string& second,
                   bool enterGivesFirst);
// A question's text with its buttons as the prompt.
bool askButtons(const std::string& text, const std::string& first, const std::string& second, bool enterGivesFirst);
