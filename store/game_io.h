#pragma once
// Whole games between memory and the gadget's flash: each side a TrackSlot
// (256-byte header area, then the track), stored behind its SideHeader in
// 16 or 17 sectors.

#include <string>
#include <vector>

#include "core/progress_span.h"
#include "disk/side.h"
#include "store/layout.h"

struct Connection;

// How writeGame treats sectors the erased map says are erased.
enum class WriteMode {
  Auto,        // Verified when the erased map is loaded, else Plain
  Plain,       // every sector erased as it is written; no read-back
  SkipErased,  // known-erased sectors only programmed; no read-back (for measurements)
  Verified,    // as SkipErased, then the game read back; a sector that differs
               // is erased and written once more, and fails the game if it still does
};

// A 16-sector side holds the header area and this much of its track.
constexpr int kShortSideTrack = 16 * kSectorSize - kSlotHeaderSize;

// Writes sides slots (their header areas are overwritten) as one game named
// after path. Refuses before allocating anything a game of more than 255
// sectors, or one with a 16-sector side whose track is longer than 16 sectors
// hold. The game becomes visible only once it is complete: the first
// header's magic is programmed last. A write that fails part-way deletes the
// game at once and frees its sectors. The game table is not updated.
bool writeGame(Connection& connection, TrackSlot* slots, const std::string& path, int sides, int kind,
               const ProgressSpan* span, WriteMode mode = WriteMode::Auto);

// Reads the stored sides of a listed game (of a kind-1 game only its saver
// side, unless wholeGame) into slots; the number of sides read, 0 on failure
// (slots empty). Bytes a 16-sector side does not store read as 0xFF.
int readGame(Connection& connection, const GameEntry& entry, std::vector<TrackSlot>& slots, const ProgressSpan* span,
             bool wholeGame = false);

// The name a game gets: the text after the last '/', else after the last
// '\', else after the last ':', cut to 193 bytes without splitting a character.
std::string gameNameOf(const std::string& path);
// Sectors of side i of a game of this kind.
int sideSectorsFor(int kind, int side);
// The length of a slot's track up to its last byte that is not 0xFF.
int usedTrackLength(const TrackSlot& slot);
