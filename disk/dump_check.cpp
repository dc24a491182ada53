#include "disk/dump_check.h"

#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "disk/dat_file.h"
#include "disk/dat_naming.h"
#include "disk/dump_hash.h"

namespace {

constexpr const char* kDatFileValue = "DatFile";

void logLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) logMessage("%s\n", line.c_str());
}

}  // namespace

std::string datFileSetting() {
  std::string path;
  if (int key = settingsOpenKey(kToolSettingsKey)) {
    if (!settingsReadString(key, kDatFileValue, path)) path.clear();
    settingsCloseKey(key);
  }
  return path;
}

bool setDatFileSetting(const std::string& path) {
  int key = settingsCreateKey(kToolSettingsKey);
  if (!key) return false;
  bool written = settingsWriteString(key, kDatFileValue, path);
  settingsCloseKey(key);
  return written;
}

std::string chooseDatFile(const std::string& path) {
  DatFile dat;
  std::string error;
  if (!readDatFile(path, dat, error)) return "Not taken: " + error + ".\n\n";
  if (!setDatFileSetting(path)) return std::string("Can't keep the DAT file in the settings: ") + settingsError() + ".\n\n";
  const size_t count = dat.roms.size();
  return "DAT file " + path + ": " + std::to_string(count) + (count == 1 ? " known dump" : " known dumps") +
         (dat.name.empty() ? "" : " of " + dat.name) + ".\n\n";
}

std::string logDumpCheck(const std::string& path, const std::string& datPath) {
  FdsDump dump;
  std::string error;
  if (!readFdsDump(path, dump, error)) {
    logMessage("No hashes: %s.\n", error.c_str());
    return {};
  }
  logLines(dumpReportLines(hashDump(dump)));
  const std::string datFile = datPath.empty() ? datFileSetting() : datPath;
  std::string game;
  if (!datFile.empty()) {
    DatFile dat;
    if (readDatFile(datFile, dat, error)) {
      const std::vector<DatMatch> matches = matchDumpForms(dat, dump);
      logLines(datMatchLines(dat, matches));
      if (matches.empty()) logLines(sameCodeLines(dat, dumpFacts(dump)));
      game = gameToNameAfter(matches);
    } else {
      logMessage("No DAT check: %s.\n", error.c_str());
    }
  }
  logMessage("\n");
  return game;
}
