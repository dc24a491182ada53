#pragma once
// The game store on a fresh virtual gadget: settings in a folder of the
// test's own, every store module reset, and flash contents made by hand
// (independently of the store's own writer) for the scan to find.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk/side.h"
#include "gadget_fixture.h"
#include "side_builder.h"
#include "store/layout.h"
#include "wait.h"

class StoreTest : public GadgetTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts over with a gadget of this configuration, opened, the sector map
  // bound to it. The settings and the store's state are kept.
  void useChip(const gadget::Config& config);
  // Resets every module of the store (the settings folder stays).
  void resetStoreModules();

  std::string settingsFolder;
};

// 512 KB, sectors 32 to 127 for the library (blocks at 32, 48, ... 112).
gadget::Config tinyChip();
// 512 KB page-erasable: no reserved area, sectors 0 to 127.
gadget::Config tinyPageErasableChip();
// 32 MB, 4-byte addresses.
gadget::Config largeChip();

// A side header as the layout defines it, byte by byte: first is the game's
// first side (magic, side count and name); next -1 is the last side.
Bytes rawHeader(bool first, int sideCount, int next, int count, int kind,
                const std::vector<int>& sectors, const std::string& name);
// Puts bytes into the gadget's flash at a sector (an erased sector first).
void putSector(int sector, const Bytes& bytes);
// Puts a header over the first bytes of a sector, keeping the rest.
void putHeader(int sector, const Bytes& header);
// A whole game by hand: each side's sectors, its header in the first one and
// the rest filled with a pattern. Sides of 16 sectors unless given otherwise.
void putRawGame(const std::string& name, int kind, const std::vector<std::vector<int>>& sides);
// Sectors first, first + 1, ... first + count - 1.
std::vector<int> run(int first, int count);
// One list of sectors after the other.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b);

// The names of the listed games, in table order (the directory's: the
// highest first sector first).
std::vector<std::string> listedNames();
// The listed game of this name, or null.
const GameEntry* findGame(const std::string& name);
// How many requests of this report ID (and first payload byte, if given) the gadget received.
int countRequests(gadget::RequestKind kind, int reportId, int firstByte = -1);

// Track slots with recognisable contents: trackLength bytes of each side's
// track hold a pattern of seed, the rest is 0xFF.
std::vector<TrackSlot> patternSlots(int sides, int seed, int trackLength = 40000);

// The titles of the menu the gadget would boot now, read from the menu side
// it decodes itself (its list file's records of sector, title, 0xFF); one
// text saying why when it would boot no menu.
std::vector<std::string> bootedMenuTitles();
