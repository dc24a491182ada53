// readGame: the stored sides of a listed game back into track slots.

#include <algorithm>
#include <cstring>

#include "device/connection.h"
#include "device/flash.h"
#include "hid/hid.h"
#include "store/game_io.h"
#include "store/store_error.h"

int readGame(Connection& connection, const GameEntry& entry, std::vector<TrackSlot>& slots, const ProgressSpan* span,
             bool wholeGame) {
  slots.clear();
  if (entry.sides == 0 || entry.sides > kMaxSides) return 0;
  // A saver-disk game is loaded through its saver side alone.
  int sides = entry.kind == kKindGameDoctorWithSaver && !wholeGame ? 1 : entry.sides;
  int total = 0;
  for (int s = 0; s < sides; ++s) {
    if (entry.sideSectors[s] == 0 || entry.sideSectors[s] > kMaxSideSectors) return 0;
    total += entry.sideSectors[s];
  }
  std::vector<TrackSlot> read(sides);
  // What a 16-sector side does not store reads as the unused end of a track.
  std::memset(read.data(), 0xFF, read.size() * sizeof(TrackSlot));
  int done = 0;
  for (int s = 0; s < sides; ++s) {
    uint8_t* slot = reinterpret_cast<uint8_t*>(&read[s]);
    for (int k = 0; k < entry.sideSectors[s]; ++k) {
      uint16_t sector = entry.sectors[s][k];
      if (!flashRead(connection, slot + k * kSectorSize, uint32_t{sector} * kSectorSize, kSectorSize)) {
        setStoreError("Reading sector %d failed: %s", sector, hidError(connection.info.hidDevice));
        return 0;
      }
      reportProgress(span, static_cast<float>(++done) / total);
    }
  }
  slots = std::move(read);
  return sides;
}
