#pragma once
// Older firmware kept the library in other layouts; the firmware update
// converts it in place and moves the game that sits in the new menu area.

#include <functional>
#include <string>

#include "device/progress_span.h"

// Layout 1 (one 64 KB block per side). save = true before the firmware is
// written: keeps block 0 in memory. save = false after the update: puts the
// old block 0 into the last block and rewrites every game's headers.
// False when a flash access failed (the conversion stops there; headers
// converted so far stay converted), and without writing anything when no
// block 0 was kept or a game keeps a side in the last block.
bool migrateBlockLayout(const ProgressSpan* span, bool save);
// Layout 2 (locations counted in 256-byte pages) to sector numbers. A game
// of more than nine sides is converted up to its ninth side, where its chain
// ends unfinished: the next scan deletes it.
bool migratePageLayout();
// Moves the game whose side starts at sector 16 above the menu area: the
// copy is written and read back whole before the old one is deleted; a
// failed copy is deleted and the game stays. A saver-disk game stays.
bool relocateMenuAreaGame();

// "Updating flash (%d%%)..." to the firmware-update box's text line.
void showMigrationProgress(float fraction);
using MigrationTextSink = std::function<void(const std::string& text)>;
void setMigrationTextSink(MigrationTextSink sink);

// Whether block 0 is kept for the conversion (a save step ran, no
// conversion since).
bool migrationBlockKept();

// Frees the kept block and forgets the sink; tests call it.
void resetMigration();
