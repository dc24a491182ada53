#include "cli/cli_port.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <type_traits>

#include "cli/cli_common.h"
#include "cli/cli_interrupt.h"

namespace {

using Policy = std::shared_ptr<CliPortPolicy>;

bool sameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// 1 for the first button, 0 for the second, -1 for anything else.
int typedAnswer(const std::string& typed, const std::string& first, const std::string& second,
                bool enterGivesFirst) {
  std::string word = typed;
  word.erase(0, word.find_first_not_of(" \t"));
  word.erase(word.find_last_not_of(" \t") + 1);
  if (word.empty()) return enterGivesFirst ? 1 : 0;
  if (sameText(word, "q") || sameText(word, second)) return 0;
  if (sameText(word, first)) return 1;
  return -1;
}

struct ProgressLine {
  bool open = false;
  std::string label;
};

void show(const CliPortPolicy& policy, ProgressLine& line, const PortEvent& event) {
  if (const auto* log = std::get_if<LogLine>(&event)) {
    for (const std::string& text : logTextLines(log->text.c_str())) printLogLine(text);
  } else if (const auto* status = std::get_if<StatusText>(&event)) {
    if (status->refusal) {
      cliError("%s", status->text.c_str());
    } else {
      printLogLine(status->text);
    }
  } else if (const auto* progress = std::get_if<Progress>(&event)) {
    if (policy.progressOnlyOnTerminal && !errorIsTerminal()) return;
    std::string label = policy.progressLabel ? policy.progressLabel() : std::string();
    if (!line.open || label != line.label) {
      beginProgress(label);
      line = {true, label};
    }
    showCliProgress(progress->fraction);
    // Progress nobody can read any more stops the work as Ctrl+C does.
    outputFailed();
  } else if (const auto* busy = std::get_if<Busy>(&event)) {
    if (!busy->busy && line.open) {
      endProgress();
      line.open = false;
    }
  }
}

Answer askAtTerminal(const MessageRequest& request) {
  // The store's warnings fail the command's work: said as its failures are.
  if (request.purpose == Purpose::StoreWarning) {
    cliError("%s", request.text.c_str());
    return Answer::Ok;
  }
  if (request.buttons == MessageButtons::Ok) {
    printLogLine(request.text);
    return Answer::Ok;
  }
  Answer safe = answerThatEnds(request.buttons);
  if (interrupted() || !inputIsTerminal()) return safe;
  bool yesNo = request.buttons == MessageButtons::YesNo;
  Answer positive = yesNo ? Answer::Yes : Answer::Ok;
  bool first = askButtons(request.text, yesNo ? "Yes" : "OK", yesNo ? "No" : "Cancel",
                          request.defaultAnswer == positive);
  return first ? positive : safe;
}

int chooseAtTerminal(const ChoiceRequest& request) {
  if (interrupted() || !inputIsTerminal()) return 0;
  std::string text = request.caption.empty() ? request.text : request.caption + ": " + request.text;
  return askButtons(text, request.firstButton, request.secondButton, true) ? 1 : 0;
}

}  // namespace

bool askTwoButtons(const std::string& prompt, const std::string& first, const std::string& second,
                   bool enterGivesFirst) {
  for (;;) {
    std::string line;
    if (interrupted() || !askLine(prompt, line) || interrupted()) return false;
    int answer = typedAnswer(line, first, second, enterGivesFirst);
    if (answer >= 0) return answer == 1;
  }
}

bool askButtons(const std::string& text, const std::string& first, const std::string& second, bool enterGivesFirst) {
  std::string prompt = text + (enterGivesFirst ? " [Enter: " + first + ", q: " + second + "] "
                                               : " [Enter or q: " + second + ", or type " + first + "] ");
  return askTwoButtons(prompt, first, second, enterGivesFirst);
}

Port makeCliPort(Policy policy) {
  auto line = std::make_shared<ProgressLine>();
  Port port;
  port.tell = [policy, line](const PortEvent& event) {
    show(*policy, *line, event);
    if (policy->seen) policy->seen(event);
  };
  port.askMessage = [policy](const MessageRequest& request) {
    if (policy->message) {
      if (std::optional<Answer> answer = policy->message(request)) return *answer;
    }
    return askAtTerminal(request);
  };
  port.askChoice = [policy](const ChoiceRequest& request) {
    if (policy->choice) {
      if (std::optional<int> answer = policy->choice(request)) return *answer;
    }
    return chooseAtTerminal(request);
  };
  port.askFile = [policy](const FileRequest& request) {
    return policy->file ? policy->file(request) : FileAnswer{};
  };
  port.stopRequested = [] { return interrupted(); };
  return port;
}
