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

// Logs the hashes of the FDS file at path and the DAT's verdict on them.
void logDumpCheck(const std::string& path);
