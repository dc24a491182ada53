#pragma once
// The Flash tab's engines answered from the command line: messages and
// refusals on standard error, the file to save to from the command's words,
// "File already exists.  Overwrite?" from --force or the person at the
// terminal, and the bar as the progress line while a write or save runs.

#include <string>

struct CliLibraryOptions {
  std::string target;          // what a save asks for
  bool overwrite = false;      // --force
  std::string progressLabel;   // the progress line's label
};

// Installs the answerer (and sends store messages to standard error) with
// these options, and forgets what the engines told it so far.
void useCliLibraryUi(const CliLibraryOptions& options);

// What the engines told since useCliLibraryUi: a warning or a refusal (each
// already shown on standard error), or an existing target that was kept.
bool cliLibraryComplained();
