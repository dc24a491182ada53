/*
 * Builds a port whose questions are answered by functions sharing one DiskAnswers object: the
 * command's options, the caller's record and the retries spent on the current side. Each next-side
 * question counts a side as done, and that count then drives the --sides limit, the turn prompt
 * and the progress label. Log events passing through leave the reason of a failure in the record.
 * The caller keeps its own reference to the record and reads it when the operation is over.
 */
#include "cli/cli_disk_port.h"

#include <cstdio>
#include <optional>

#include "cli/cli_common.h"
#include "cli/cli_interrupt.h"
#include "cli/cli_port.h"
#include "disk/side.h"
#include "drive/disk_result.h"

namespace {

// The answers of one operation, shared by the policy's functions.
struct DiskAnswers {
  CliDiskOptions options;
  std::shared_ptr<CliDiskRecord> record;
  int retriesUsed = 0;  // on the side being read
};
using Answers = std::shared_ptr<DiskAnswers>;

// Between two sides: the person turns or changes the disk.
bool askTurn(const DiskAnswers& a) {
  const char* verb = a.options.reading ? "read" : "write";
  const std::string prompt = std::string("Turn or change the disk, then press Enter to ") + verb + " " +
                             sideAtPosition(a.record->sidesDone) + " (q: finish): ";
  return askTwoButtons(prompt, "go on", "finish", true);
}

bool askAtInput(const ChoiceRequest& request) {
  std::string text = request.caption.empty() ? request.text : request.caption + ": " + request.text;
  return askButtons(text, request.firstButton, request.secondButton, true);
}

// "Read next" or "Done": --sides, else the person.
int readNextSide(DiskAnswers& a) {
  ++a.record->sidesDone;
  // Every side gets the full number of retries, whatever the side before it used up.
  a.retriesUsed = 0;
  if (a.options.sides > 0) {
    // With --sides 2 the first question finds 1 side done and goes on; the second finds 2 and
    // answers 0, "Done".
    if (a.record->sidesDone >= a.options.sides) return 0;
    if (!inputIsTerminal()) return 1;
  }
  return askTurn(a) ? 1 : 0;
}

// "Retry" or "Stop": --retries, else the person.
int retrySide(DiskAnswers& a, const ChoiceRequest& request) {
  // Without --retries the person decides, and only their refusal marks the side as failed.
  if (a.options.retries < 0) {
    bool again = askAtInput(request);
    if (!again) a.record->sideFailed = true;
    return again ? 1 : 0;
  }
  // With --retries 2 the count goes from 0 to 1 and from 1 to 2; the third question finds 2 and
  // gives the side up. With --retries 0 the first question already does.
  if (a.retriesUsed < a.options.retries) {
    ++a.retriesUsed;
    printLogLine("Retry " + std::to_string(a.retriesUsed) + " of " + std::to_string(a.options.retries) + ".");
    return 1;
  }
  a.record->sideFailed = true;
  return 0;
}

std::optional<int> answerChoice(DiskAnswers& a, const ChoiceRequest& request) {
  // Comes before any counting or prompting: 0 is "Done" or "Stop", so no question keeps an
  // interrupted operation alive.
  if (interrupted()) return 0;
  switch (request.purpose) {
    case Purpose::NextSide: return readNextSide(a);
    case Purpose::RetrySide: return retrySide(a, request);
    default: break;
  }
  // The read's other questions are put to the person as they are.
  return askAtInput(request) ? 1 : 0;
}

// The write's next side: OK without a terminal, else the person.
std::optional<Answer> answerMessage(DiskAnswers& a, const MessageRequest& request) {
  // Other messages get no answer from this policy.
  if (request.purpose != Purpose::NextSide) return std::nullopt;
  bool yesNo = request.buttons == MessageButtons::YesNo;
  Answer positive = yesNo ? Answer::Yes : Answer::Ok;
  if (interrupted()) return answerThatEnds(request.buttons);
  ++a.record->sidesDone;
  if (!inputIsTerminal()) return positive;
  return askTurn(a) ? positive : answerThatEnds(request.buttons);
}

void keepLastLine(CliDiskRecord& record, const PortEvent& event) {
  if (const auto* log = std::get_if<LogLine>(&event)) keepReasonLine(record.lastLine, log->text);
}

}  // namespace

Port makeCliDiskPort(const CliDiskOptions& options, std::shared_ptr<CliDiskRecord> record) {
  // Every function below holds this pointer, so the answers live as long as any of them does, also
  // after makeCliDiskPort has returned.
  auto answers = std::make_shared<DiskAnswers>(DiskAnswers{options, std::move(record)});
  auto policy = std::make_shared<CliPortPolicy>();
  policy->choice = [answers](const ChoiceRequest& request) { return answerChoice(*answers, request); };
  policy->message = [answers](const MessageRequest& request) { return answerMessage(*answers, request); };
  policy->seen = [answers](const PortEvent& event) { keepLastLine(*answers->record, event); };
  // Worked out on each call, so the label moves to the next side as soon as sidesDone grows.
  policy->progressLabel = [answers] {
    return std::string(answers->options.reading ? "Reading " : "Writing ") +
           sideAtPosition(answers->record->sidesDone);
  };
  return makeCliPort(policy);
}
