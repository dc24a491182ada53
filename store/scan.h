#pragma once
// The game table: the library as the gadget's directory lists it, every
// entry checked against the flash. The scan also repairs the library: a game
// whose chain of sides is broken, or whose sectors clash with another's, is
// deleted from the flash on the spot.

#include <string>
#include <vector>

#include "store/layout.h"

struct Connection;

// A game that reaches into the menu's sectors (one a firmware update's move
// has not yet placed elsewhere): not listed, never deleted, its sectors
// above the reserved area kept from the allocator and the eraser.
struct HeldGame {
  uint16_t first = 0;
  std::string name;
  int sectors = 0;  // all its sectors, the ones in the menu's area too
};

struct GameTable {
  GameEntry games[kMaxGames] = {};  // in directory order
  int count = 0;
  bool valid = false;  // false while a scan runs and after a failed one
  std::vector<HeldGame> held;
};

const GameTable& gameTable();
// The table no longer describes the flash; the next scan rebuilds it.
void invalidateGameTable();

// Rebuilds the table and the used part of the sector map from the directory.
// False when the directory or a header cannot be read: the table is then not
// valid (and its used sectors incomplete), so nothing may be allocated from it.
// The eraser must be stopped.
bool scanGames(Connection& connection);

// Releases the game's sectors in the sector map and programs 0x00 over the
// first byte of its first header, so that its magic no longer matches.
bool deleteGame(Connection& connection, GameEntry& entry);

// While set (to the reason), every scan fails with it, so that nothing is
// allocated, erased or deleted: a firmware update left the library half
// converted and must be finished first.
void setLibraryHold(const std::string& reason);
std::string libraryHold();

void resetGameTable();
