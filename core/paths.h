#pragma once
// File names are UTF-8 strings throughout the program. These are the places
// where such a name meets the system: a std::filesystem::path, a C stream,
// the program's arguments. On Windows the system's own calls take UTF-16,
// and a std::string handed to them as it is would be read in the ANSI code
// page, so every name crosses here (core/paths_windows.cpp); elsewhere the
// bytes are the name (core/paths_posix.cpp).

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// The path for a UTF-8 name. On Windows an absolute name too long for the
// system's old limit of 260 characters is given the prefix that lifts it.
std::filesystem::path pathOf(const std::string& utf8);
// The UTF-8 name of a path, without any such prefix.
std::string utf8Of(const std::filesystem::path& path);
// True when something is at the name (a link followed); false too when the
// system cannot tell.
bool fileExists(const std::string& utf8);
// std::fopen for a UTF-8 name. Modes are the C library's; give "b" wherever
// the bytes must stay exact (Windows turns "\n" into "\r\n" in text mode).
std::FILE* openFile(const std::string& utf8, const char* mode);
// The program's arguments in UTF-8, argv[0] first: on Windows from the wide
// command line, since argv holds them in the ANSI code page.
std::vector<std::string> programArguments(int argc, char** argv);
// The value of an environment variable in UTF-8; empty when it is not set.
std::string environmentText(const char* name);
// The name of the file as its folder lists it: on a file system that does
// not tell case apart, "game.s" finds "game.S" and this returns the latter.
// The name as given when no such file is listed.
std::string listedName(const std::string& utf8);
