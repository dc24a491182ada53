#pragma once
// Copies a game from the gadget's flash back to an image file: an FDS file
// with its header for kind 0, the saver side in Game Doctor form for kind 1.

#include <string>

#include "core/progress_span.h"
#include "store/layout.h"

struct Connection;

// False when the file cannot be created or a side does not decode; the
// sides before a failed one stay in the file.
bool saveGame(Connection& connection, const std::string& path, const GameEntry& entry, const ProgressSpan* span);
