#pragma once
// The drive commands' port: the command line's port, with the questions of
// a read or write answered from the command's options (by their purpose),
// or by the person at standard input, or else with the answer that ends
// safely. Ctrl+C stops the operation at its next step; what it saved stays.

#include <memory>
#include <string>

#include "core/port.h"

struct CliDiskOptions {
  bool reading = true;  // the progress line's label and the turn prompt's verb
  int sides = 0;        // sides to read; 0: ask after each
  int retries = -1;     // a failed side read again this often; -1: ask
};

// What the operation did, from its questions and its log.
struct CliDiskRecord {
  int sidesDone = 0;          // sides read or written whole
  bool sideFailed = false;    // a side was given up (Stop at "Disk read failed.")
  std::string lastLine;       // the last other log line: the reason of a failure
};

// record is kept while the port is used.
Port makeCliDiskPort(const CliDiskOptions& options, std::shared_ptr<CliDiskRecord> record);
