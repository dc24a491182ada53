#include "disk/dat_naming.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>


#include "disk/qd_image.h"
#include "disk/side.h"

namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The serial's parts after its first ("FMC-ZEL" -> ZEL): the game codes it names.
bool serialHasCode(const std::string& serial, const std::string& code) {
  std::vector<std::string> parts(1);
  for (char c : serial) {
    if (std::isalnum(static_cast<unsigned char>(c))) parts.back() += c;
    else if (!parts.back().empty()) parts.emplace_back();
  }
  for (size_t i = 1; i < parts.size(); ++i)
    if (upper(parts[i]) == upper(code)) return true;
  return false;
}

// "(Rev 2)" in a No-Intro name is the game's version 2; none is version 0.
int versionOfName(const std::string& name) {
  const size_t at = name.find("(Rev ");
  if (at == std::string::npos) return 0;
  return std::atoi(name.c_str() + at + 5);
}

// The sides a rom of this size holds: FDS sides (with or without a header) or QD sides.
int sidesOfSize(uint64_t size) {
  if (size > 0 && size % kQdSideSize == 0) return static_cast<int>(size / kQdSideSize);
  if (size > 16 && (size - 16) % kDiskSideSize == 0) return static_cast<int>((size - 16) / kDiskSideSize);
  return static_cast<int>(size / kDiskSideSize);
}

std::string differences(const DatRom& rom, const DumpFacts& facts) {
  std::vector<std::string> parts;
  if (rom.size != facts.size)
    parts.push_back("size: " + std::to_string(facts.size) + " bytes here, " + std::to_string(rom.size) + " there");
  if (const int version = versionOfName(rom.game); version != facts.version)
    parts.push_back("version: " + std::to_string(facts.version) + " here, " + std::to_string(version) + " there");
  if (const int sides = sidesOfSize(rom.size); sides != facts.sides)
    parts.push_back("sides: " + std::to_string(facts.sides) + " here, " + std::to_string(sides) + " there");
  if (parts.empty()) return "same size, version and sides; other bytes";
  std::string text = "differs in ";
  for (size_t i = 0; i < parts.size(); ++i) text += (i ? "; " : "") + parts[i];
  return text;
}

}  // namespace

std::string fileNameOfGame(const std::string& game) {
  std::string name;
  for (char c : game) {
    const unsigned char u = static_cast<unsigned char>(c);
    name += u < 0x20 || u == 0x7F || std::strchr("/\\:*?\"<>|", c) ? '_' : c;
  }
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return name.empty() ? "_" : name;
}

std::string pathNamedAfter(const std::string& path, const std::string& game) {
  const size_t slash = path.find_last_of("/\\");
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  return path.substr(0, nameStart) + fileNameOfGame(game) + path.substr(dot);
}

std::string gameToNameAfter(const std::vector<DatMatch>& matches) {
  std::set<std::string> games;
  for (const DatMatch& match : matches)
    if (match.side < 0) games.insert(match.game);
  return games.size() == 1 ? *games.begin() : std::string();
}

DumpFacts dumpFacts(const FdsDump& dump) {
  DumpFacts facts;
  facts.sides = dump.count;
  facts.size = dump.sides.size();
  facts.sideSize = dump.sideSize;
  if (dump.sides.size() >= kDiskInfoLength && startsSide(dump.sides.data())) {
    facts.gameCode.assign(reinterpret_cast<const char*>(dump.sides.data()) + 16, 3);
    facts.version = dump.sides[20];
  }
  return facts;
}

std::vector<std::string> sameCodeLines(const DatFile& dat, const DumpFacts& facts) {
  std::vector<std::string> lines;
  if (facts.gameCode.empty()) return lines;
  for (const DatRom& rom : dat.roms)
    if (serialHasCode(rom.serial, facts.gameCode))
      lines.push_back("Same game code " + facts.gameCode + ": " + rom.game + " (" + differences(rom, facts) + ")");
  return lines;
}
