#pragma once
// The drive operations' answerer on the command line: their log lines on
// standard error, their progress on the progress line, and their questions
// answered from the command's options, or by the person at the terminal, or
// else with the answer that ends safely. Ctrl+C stops the operation at its
// next step; what it saved stays.

#include <string>

#include "core/port.h"

struct CliDiskOptions {
  bool reading = true;  // the progress line's label and the turn prompt's verb
  int sides = 0;        // sides to read; 0: ask after each
  int retries = -1;     // Retry answered this often per side; -1: ask
};

// What the operation did, from its questions and its log.
struct CliDiskRecord {
  int sidesDone = 0;          // sides read or written whole
  bool sideFailed = false;    // a side was given up (Stop at "Disk read failed.")
  std::string lastLine;       // the last other log line: the reason of a failure
};

// Installs the answerer (and catches Ctrl+C) with a fresh record.
void installCliDiskUi(const CliDiskOptions& options);
void removeCliDiskUi();
const CliDiskRecord& cliDiskRecord();

