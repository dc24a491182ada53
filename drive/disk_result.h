#pragma once
// The one sentence that ends a read or a write on the Disk tab's status
// line: what was saved or written, or why not.

#include <memory>
#include <string>
#include <vector>

#include "core/port.h"
#include "drive/disk_read.h"

// What a read saved: its sides and the files that hold them (one file, or
// a Game Doctor file a side).
struct ReadTally {
  int sidesSaved = 0;
  std::vector<std::string> files;
  std::string failure;  // why it failed, where the reader knows better than its log
  std::string lastSide;  // the last side saved: "disk 1 side A"
  bool replaced = false;  // a file saved took the place of one the user had
};

// Keeps in reason the last line of a log text that is not an ending
// ("Done.", "Stopped.", "Failed.") nor empty: what a failure's sentence
// gives as its reason.
void keepReasonLine(std::string& reason, const std::string& logText);

// A port that passes everything on to port and keeps the reason line of
// its log in *reason.
Port portKeepingReason(const Port& port, std::shared_ptr<std::string> reason);

// "Read 2 sides into game.fds.", "The read stopped after 1 side(s), saved in
// game.fds.", "The read failed: Disk read error."
std::string readResultText(ReadOutcome outcome, const ReadTally& tally, const std::string& reason);

// What a write put on the disk: its whole sides, of the sides in the file.
struct WriteTally {
  int sidesWritten = 0;
  int sidesInFile = 0;
};

enum class WriteEnd { Written, Stopped, Failed };
// "Wrote 2 sides of game.fds to the disk.", "Wrote 1 of 3 sides of
// game.fds to the disk.", "game.fds was not written: Write error."
std::string writeResultText(WriteEnd end, const std::string& path, const WriteTally& tally, bool verified,
                            const std::string& reason);
