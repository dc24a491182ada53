#pragma once
// Saving a file so that it is either whole or not there: the bytes go to a
// temporary file beside the target, every write and the close are checked,
// and only then is it renamed over the target. A failure leaves any earlier
// file of that name exactly as it was.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct FileSave {
  std::FILE* file = nullptr;
  std::string temporary;
  std::string error;  // why the last step failed, as the system says it
};

// A save goes through symbolic links: the file replaced is the one the
// link names, and the link stays. The target keeps its permissions (and its
// owner where the system allows).
std::string saveTarget(const std::string& path);

// True when the file (through links) exists and may not be written by us.
// A save would replace it all the same, so callers that keep a file's
// permissions ask first.
bool fileIsReadOnly(const std::string& path);

// Creates the temporary file in the folder of path (the target's name may
// still change before the save is finished). False, with the reason in
// save.error, when the folder does not take a new file.
bool beginSave(FileSave& save, const std::string& path);

// False once any write has failed; later writes then do nothing.
bool saveBytes(FileSave& save, const uint8_t* data, size_t count);
bool saveBytesAt(FileSave& save, long offset, const uint8_t* data, size_t count);

// Flushes and closes the temporary file and renames it over target. On
// failure the temporary file is removed and target is untouched.
bool finishSave(FileSave& save, const std::string& target);

// Removes the temporary file; nothing happens to any target.
void abandonSave(FileSave& save);
