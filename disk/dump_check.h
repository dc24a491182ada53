#pragma once
// The dump check after a read: the hashes of the saved FDS file in the log
// and, with a DAT file chosen (kept in the settings), whether it is a known
// dump. Nothing here fails a read: what cannot be checked is said in one line.

#include <string>

// The DAT file chosen ("DatFile" in the tool's settings); empty for none.
std::string datFileSetting();
bool setDatFileSetting(const std::string& path);

// Keeps path as the DAT file when it is one; either way the text for the
// log: what the DAT holds, or why it was not taken (the setting then stays).
std::string chooseDatFile(const std::string& path);

// Logs the hashes of the FDS or QD file at path and the verdict on them of
// the DAT at datPath (the one in the settings when empty); when it knows no
// such dump, its games of the same game code and how they differ. The game
// the whole dump is, for naming the file after it; empty when none or several.
std::string logDumpCheck(const std::string& path, const std::string& datPath = "");
