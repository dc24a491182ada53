#pragma once
// What saving a file needs of the system, one file for each kind of system
// (core/file_system_posix.cpp, core/file_system_windows.cpp). Names are
// UTF-8; a failure's text is the system's own, in error.

#include <cstdio>
#include <string>

// Opens a new file for writing bytes as they are. Never takes over a file
// that is already there: then it returns null with exists set.
std::FILE* createNewFile(const std::string& name, bool& exists, std::string& error);

// Flushes the stream and asks the system to put the file's bytes on the disk.
bool flushToDisk(std::FILE* file, std::string& error);

// Puts from in the place of to, replacing a file there. Where another program
// holds to open and the system will not replace it then (Windows), it tries
// again for a few seconds, then fails with a text that says so.
bool replaceFile(const std::string& from, const std::string& to, std::string& error);

// Moves from to to only if nothing is at to; "TO exists" otherwise.
bool renameWithoutReplacing(const std::string& from, const std::string& to, std::string& error);

// Gives the new file the owner of the one it replaces, where the system
// lets us and has owners of that kind.
bool keepOwner(const std::string& newFile, const std::string& replaced, std::string& error);

// True when the file is there and we may not write it.
bool isReadOnly(const std::string& name);
