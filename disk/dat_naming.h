#pragma once
// What a DAT says of a dump beyond "known" or not: the name of the game it
// is, made into a file name, and, when it is no known dump, the DAT's games
// of the same game code and how the dump differs from each.

#include <string>
#include <vector>

#include "core/file_system.h"  // renameWithoutReplacing, which a named read ends with
#include "disk/dat_file.h"
#include "disk/dump_hash.h"

// The game's name as a file name: each character a file name cannot hold on
// the common systems (/ \ : * ? " < > | and control characters) becomes '_';
// dots and spaces at the end go. "_" for a name with nothing left.
std::string fileNameOfGame(const std::string& game);

// path with its file name (not its extension) replaced by the game's.
std::string pathNamedAfter(const std::string& path, const std::string& game);

// The one game the whole dump matches; empty when it matches none, only by
// its sides, or several games.
std::string gameToNameAfter(const std::vector<DatMatch>& matches);

// What the DAT's games must share with a dump to be listed beside it.
struct DumpFacts {
  std::string gameCode;  // the three letters of the first side's disk information block
  int version = 0;       // its game version
  int sides = 0;
  uint64_t size = 0;     // all sides together
  int sideSize = 0;      // 65,500 (FDS) or 65,536 (QD)
};
DumpFacts dumpFacts(const FdsDump& dump);

// "Same game code ZEL: GAME (differs in size: 131000 bytes here, 65500 there; ...)"
// for every game of the DAT whose serial carries the dump's game code; none
// when no game does.
std::vector<std::string> sameCodeLines(const DatFile& dat, const DumpFacts& facts);
