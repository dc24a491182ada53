// saveGame: a game's sides from the flash, decoded back into an image file.

#include "store/game_save.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/paths.h"
#include "disk/file_save.h"
#include "disk/side.h"
#include "disk/track_decode.h"
#include "store/game_io.h"
#include "store/store_error.h"

namespace {

// PATH.partial, or PATH.partial-2, -3, ... when that is taken.
std::string partialPath(const std::string& path) {
  std::string candidate = path + ".partial";
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(pathOf(candidate), ec) && n < 1000; ++n)
    candidate = path + ".partial-" + std::to_string(n);
  return candidate;
}

}  // namespace

bool saveGame(Connection& connection, const std::string& path, const GameEntry& entry, const ProgressSpan* span) {
  resetStoreError();
  std::string name(entry.name, std::find(entry.name, entry.name + sizeof entry.name, '\0'));
  FileSave save;
  if (!beginSave(save, path)) {
    trace("Can't create %s\n", path.c_str());
    setStoreError("Can't create %s: %s", path.c_str(), save.error.c_str());
    return false;
  }
  trace("Writing %s\n", path.c_str());
  bool fds = entry.kind == kKindFds;
  // This file's own header: the shared one keeps the count of the drive's
  // last read.
  uint8_t header[sizeof fdsFileHeader];
  std::memcpy(header, fdsFileHeader, sizeof header);
  header[4] = 0;
  if (fds) saveBytes(save, header, sizeof header);

  std::vector<TrackSlot> slots;
  int sides = readGame(connection, entry, slots, span);
  if (sides == 0) {
    // A file with no side in it would only stand in for one that may be
    // worth more: nothing is created and an older file stays.
    abandonSave(save);
    if (*storeError()) {
      setStoreError("%s could not be read from the gadget: %s", name.c_str(), storeError());
    } else {
      setStoreError("%s could not be read from the gadget: its directory entry lists no sides", name.c_str());
    }
    return false;
  }

  int written = 0;
  bool decoded = true;
  for (int s = 0; s < sides; ++s) {
    // The stored side header in front of the track would read as flux; as
    // zeros it is the gap before the first block.
    std::memset(slots[s].header, 0, sizeof slots[s].header);
    trackToSymbols(reinterpret_cast<const uint8_t*>(&slots[s]));
    const uint8_t* blocks = nullptr;
    int length = block_decode(fds ? kFormatFds : kFormatGameDoctor, &blocks, symbolBuffer(), kSlotSymbols);
    if (length == 0) {
      decoded = false;
      setStoreError("Side %d of %d of %s could not be decoded", s + 1, sides, name.c_str());
      break;
    }
    if (!saveBytes(save, blocks, length)) break;
    ++written;
  }
  slots.clear();

  if (written == 0 && !decoded) {
    // Not even the first side: as with a game that cannot be read, an older
    // file is worth more than an empty one.
    abandonSave(save);
    return false;
  }
  if (fds) {
    header[4] = static_cast<uint8_t>(written);
    saveBytesAt(save, 0, header, sizeof header);
  }
  // Part of a game never replaces a file that may hold all of it: the
  // sides read go beside it, under a name no one takes for the game.
  const std::string target = decoded ? path : partialPath(path);
  if (!finishSave(save, target)) {
    std::string reason = save.error;
    abandonSave(save);
    setStoreError("Can't write %s: %s", target.c_str(), reason.c_str());
    return false;
  }
  if (!decoded) {
    std::string why = storeError();
    setStoreError("%s; the %d side%s read before it %s kept in %s, and %s was not written", why.c_str(), written,
                  written == 1 ? "" : "s", written == 1 ? "is" : "are", target.c_str(), path.c_str());
  }
  return decoded;
}
