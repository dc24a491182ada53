#pragma once
// Older firmware kept the library in other layouts; the firmware update
// converts it in place and moves the game that sits in the new menu area.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Connection;
struct Port;

// Told before a sector is rewritten in place, with the bytes it is to hold,
// so that a cut in the middle of its erase and program can be put right by
// the next run; false stops the conversion before the sector is touched.
using KeepSector = std::function<bool(uint32_t address, const uint8_t* bytes)>;

// Layout 1 keeps its block 0 where the menu's reserved area now begins:
// before the firmware is written, the block is read and a place chosen for
// it (the last block, else a free one when a game keeps a side in the
// last). target -1: block 0 holds nothing of the library. refusal: no
// place, naming the game to remove first; nothing may be written then.
struct BlockZeroPlan {
  std::vector<uint8_t> block;
  int target = -1;
  std::string refusal;
};
// With the basic command set (the old firmware runs). False when a read failed.
bool planBlockZero(Connection& connection, BlockZeroPlan& plan);
// With the tool's firmware: the old block 0 into its place, and its game
// header there cleared in block 0. Writing the same bytes again is harmless.
bool placeBlockZero(Connection& connection, const std::vector<uint8_t>& block, int target);
// Rewrites every old header into the current layout; headers already
// converted are left, so a run cut off part-way can simply run again.
// Its progress goes to port as the box's text line.
bool convertBlockGames(Connection& connection, const Port& port, int target, const KeepSector& keep);

// Layout 1 (one 64 KB block per side). save = true before the firmware is
// written: keeps block 0 in memory. save = false after the update: puts the
// old block 0 into the last block and rewrites every game's headers.
// False when a flash access failed (the conversion stops there; headers
// converted so far stay converted), and without writing anything when no
// block 0 was kept or a game keeps a side in the last block.
bool migrateBlockLayout(Connection& connection, const Port& port, bool save);
// Layout 2 (locations counted in 256-byte pages) to sector numbers. A game
// of more than nine sides is converted up to its ninth side, where its chain
// ends unfinished: the next scan deletes it.
// A game's later sides are converted before its first, so a run cut off
// part-way converts that game whole the next time.
bool convertPageLayout(Connection& connection, const Port& port, const KeepSector& keep);
// The conversion, then the move out of the menu area.
bool migratePageLayout(Connection& connection, const Port& port);
// Moves every game with a sector in the menu area above it, of any kind:
// each copy is written, scanned and read back whole before the old one is
// deleted; a copy an earlier run wrote is found and kept. When a game has
// no room to move, nothing is deleted and the store error names it and the
// room it needs.
bool relocateMenuAreaGame(Connection& connection);
// Whether the last relocateMenuAreaGame failed for want of free sectors (the
// user can make room), not because the gadget failed.
bool menuAreaNeedsRoom();

// "Updating flash (%d%%)...", the percentage truncated.
std::string migrationProgressText(float fraction);
// That text told to port as the status line (the firmware-update box's line).
void showMigrationProgress(const Port& port, float fraction);

// Whether block 0 is kept for the conversion (a save step ran, no
// conversion since).
bool migrationBlockKept();

// Frees the kept block; tests call it.
void resetMigration();
