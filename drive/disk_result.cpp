/*
 * Turns the outcome of a read or a write into one status text. While an operation logs,
 * portKeepingReason listens in and keeps the latest telling line; afterwards readResultText or
 * writeResultText joins that reason with the tally of sides and files. The wrapped port and its
 * caller share the reason string, so it has to be read after the last log line has passed.
 */
#include "drive/disk_result.h"

#include "core/text.h"

namespace {

std::string sidesText(int sides) { return std::to_string(sides) + (sides == 1 ? " side" : " sides"); }

// One file by its path; a Game Doctor set by its first file's path and its
// last file's name.
std::string filesText(const std::vector<std::string>& files) {
  if (files.empty()) return {};
  if (files.size() == 1) return files.front();
  const std::string& last = files.back();
  // Either separator counts: "d/game.A" and "d/game.B" give "d/game.A to game.B".
  const size_t slash = last.find_last_of("/\\");
  return files.front() + " to " + (slash == std::string::npos ? last : last.substr(slash + 1));
}

// Ends a reason as a sentence without doubling its mark; an empty text stays empty.
std::string withStop(std::string text) {
  if (!text.empty() && text.back() != '.' && text.back() != '?' && text.back() != '!') text += '.';
  return text;
}

}  // namespace

// A later line replaces an earlier one, across calls too: "Disk read error.\nFailed.\n\n" leaves
// "Disk read error.", and a text of endings alone leaves the reason as it was.
void keepReasonLine(std::string& reason, const std::string& logText) {
  size_t start = 0;
  while (start < logText.size()) {
    size_t end = logText.find('\n', start);
    if (end == std::string::npos) end = logText.size();
    const std::string line = logText.substr(start, end - start);
    if (!line.empty() && line != "Done." && line != "Stopped." && line != "Failed.") reason = line;
    start = end + 1;
  }
}

Port portKeepingReason(const Port& port, std::shared_ptr<std::string> reason) {
  // Only tell is swapped in the copy. The lambda holds the old tell by value and a share of the
  // string, so neither depends on the caller's variables staying alive.
  Port watched = port;
  watched.tell = [tell = port.tell, reason](const PortEvent& event) {
    if (const auto* log = std::get_if<LogLine>(&event)) keepReasonLine(*reason, log->text);
    if (tell) tell(event);
  };
  return watched;
}

std::string readResultText(ReadOutcome outcome, const ReadTally& tally, const std::string& reason) {
  switch (outcome) {
    case kReadDone:
      if (tally.files.empty()) return "The read ended without saving a side.";
      return "Read " + sidesText(tally.sidesSaved) + " into " + filesText(tally.files) + ".";
    case kReadStoppedByUser:
      if (tally.files.empty()) return "The read stopped; nothing was saved.";
      return "The read stopped after " + sidesText(tally.sidesSaved) + ", saved in " + filesText(tally.files) + ".";
    case kReadFailed: break;
  }
  // The reader's own explanation goes before the last log line, which may be as bare as
  // "dev_readStart() failed".
  const std::string& why = tally.failure.empty() ? reason : tally.failure;
  if (tally.files.empty()) return why.empty() ? std::string("The read failed.") : "The read failed: " + withStop(why);
  // What was saved before the failure is in the file: say so first.
  // Appended piece by piece: GCC 12 warns wrongly of overlap in one long sum.
  std::string text = "The read failed after ";
  // For two sides in game.fds, the last "disk 1 side B", this builds "The read failed after disk 1
  // side B: game.fds now holds those 2 sides".
  text.append(tally.lastSide.empty() ? sidesText(tally.sidesSaved) : tally.lastSide);
  text.append(": ").append(filesText(tally.files));
  text.append(tally.files.size() == 1 ? " now holds " : " now hold ");
  if (tally.sidesSaved == 1) {
    text.append("that one side");
  } else {
    text.append("those ").append(sidesText(tally.sidesSaved));
  }
  text.append(tally.replaced ? ", in place of what it held before." : ".");
  if (!why.empty()) text.append(" ").append(withStop(sentenceStart(why)));
  return text;
}

std::string writeResultText(WriteEnd end, const std::string& path, const WriteTally& tally, bool verified,
                            const std::string& reason) {
  if (end == WriteEnd::Failed)
    return path + " was not written" + (reason.empty() ? std::string(".") : ": " + withStop(reason));
  if (tally.sidesWritten == 0) return "The write stopped before a side of " + path + " was written.";
  // The total is named only when sides are left over: 1 of 3 gives "1 of 3 sides", 3 of 3 gives "3
  // sides".
  const std::string sides = tally.sidesWritten < tally.sidesInFile
                                ? std::to_string(tally.sidesWritten) + " of " + sidesText(tally.sidesInFile)
                                : sidesText(tally.sidesWritten);
  const std::string written = "Wrote " + sides + " of " + path + " to the disk" + (verified ? " and verified them" : "");
  return (end == WriteEnd::Stopped ? "The write stopped. " : "") + written + ".";
}
