#pragma once
// The commands of lorikeet-cli. Each takes the words after its name (the
// program's own options already taken out), prints its results on standard
// output and its log on standard error, and returns an exit status.

#include <string>
#include <vector>

#include "device/connection.h"

using CliArgs = std::vector<std::string>;

// Each command gets the program's connection; those that work on files
// alone leave it unused.
int runInfo(const ConnectionRef& connection, const CliArgs& args);
int runDisk(const ConnectionRef& connection, const CliArgs& args);      // read, write
int runFlash(const ConnectionRef& connection, const CliArgs& args);     // list, add, remove, save, dump
int runPcLoad(const ConnectionRef& connection, const CliArgs& args);
int runFirmware(const ConnectionRef& connection, const CliArgs& args);  // update
int runHash(const ConnectionRef&, const CliArgs& args);
int runInspect(const ConnectionRef&, const CliArgs& args);
int runCompare(const ConnectionRef&, const CliArgs& args);
int runConvert(const ConnectionRef&, const CliArgs& args);

// A command's --help text.
const char* infoHelp();
const char* diskHelp();
const char* flashHelp();
const char* pcloadHelp();
const char* firmwareHelp();
const char* hashHelp();
const char* inspectHelp();
const char* compareHelp();
const char* convertHelp();
