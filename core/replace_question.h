#pragma once
// The one question before a save replaces a file the user already has.

#include <string>

#include "core/port.h"

// True when nothing is at path or the user answers Yes to
// "File already exists.  Overwrite?", asked through the port with
// Purpose::ReplaceFile.
bool mayReplaceFile(const std::string& path, const Port& port);
