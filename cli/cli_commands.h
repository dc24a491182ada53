#pragma once
// The commands of lorikeet-cli. Each takes the words after its name (the
// program's own options already taken out), prints its results on standard
// output and its log on standard error, and returns an exit status.

#include <string>
#include <vector>

using CliArgs = std::vector<std::string>;

int runInfo(const CliArgs& args);
int runDisk(const CliArgs& args);      // read, write
int runFlash(const CliArgs& args);     // list, add, remove, save, dump
int runPcLoad(const CliArgs& args);
int runFirmware(const CliArgs& args);  // update
int runHash(const CliArgs& args);
int runInspect(const CliArgs& args);
int runCompare(const CliArgs& args);
int runConvert(const CliArgs& args);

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
