#pragma once
// The DAT files preservation projects publish: XML with a header and one
// <game> (or <machine>) per known game, each listing its files as <rom>
// entries with size, crc, md5 and sha1, or the same in clrmamepro's text
// form (disk/dat_text.h). A dump is a known one when a rom's size and every
// hash it gives agree with it.

#include <cstdint>
#include <string>
#include <vector>

#include "disk/dump_hash.h"

struct DatRom {
  std::string game;  // the game's name attribute
  std::string name;  // the rom's file name
  uint64_t size = 0;
  std::string crc32, md5, sha1;  // lower case; empty when the DAT gives none
  std::string serial;            // the rom's or its game's serial ("FMC-ZEL"); empty when none
};

struct DatFile {
  std::string name;  // the header's name, empty when it has none
  std::vector<DatRom> roms;
};

// False with the reason (and the line) when the text is not a DAT file in
// either form.
bool parseDat(const std::string& text, DatFile& dat, std::string& error);
// The same for the file at path (UTF-8); the reason names the path.
bool readDatFile(const std::string& path, DatFile& dat, std::string& error);

// A rom with no hash at all matches nothing: its size alone identifies no dump.
bool romMatches(const DatRom& rom, const DumpHashes& hashes);

// The roms of the DAT a dump is. All its sides together are matched against
// every rom; only when they are no known dump is each side matched on its
// own (a one-side rom), its letter its place in the dump (A the first).
struct DatMatch {
  std::string game;
  int side = -1;  // -1: the whole dump
};
std::vector<DatMatch> matchDump(const DatFile& dat, const DumpReport& report);
// matchDump of the dump as its file holds it; a QD dump the DAT does not
// know is matched again as FDS sides.
std::vector<DatMatch> matchDumpForms(const DatFile& dat, const FdsDump& dump);

// "Matches: GAME" for a whole dump, "Matches: GAME side A" for a side, or
// "Matches no known dump of DAT." when there are none.
std::vector<std::string> datMatchLines(const DatFile& dat, const std::vector<DatMatch>& matches);
