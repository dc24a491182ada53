#include "old_layout.h"

#include <algorithm>
#include <cstring>

#include "core/text.h"
#include "device/connection.h"
#include "disk/side.h"
#include "gadget/drive_disk.h"
#include "gadget/gadget.h"
#include "store/game_io.h"
#include "store/scan.h"

namespace {

constexpr uint32_t kBlock = 65536;
constexpr uint32_t kSector = 4096;
constexpr int kHeaderArea = 256;

const uint8_t kFirstMagic[4] = {0xFD, 0x55, 0x71, 0xCC};
const uint8_t kLaterMagic[4] = {0x42, 0x55, 0x71, 0xCC};

void putBigEndian(Bytes& bytes, size_t at, int value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}

// A side as the flash keeps it: the header area, then the gadget's stream.
Bytes slotOf(const Bytes& header, const Bytes& fdsSide, size_t length) {
  Bytes slot(length, 0xFF);
  std::copy(header.begin(), header.end(), slot.begin());
  Bytes stream = gadget::streamOfSide(fdsSide.data());
  size_t n = std::min(stream.size(), length - kHeaderArea);
  std::copy(stream.begin(), stream.begin() + n, slot.begin() + kHeaderArea);
  return slot;
}

}  // namespace

Bytes sampleSide(int seed) {
  SideSpec spec = sideWithFiles({600 + seed * 37 % 900, 2000 + seed % 11 * 150},
                                static_cast<uint8_t>(seed), static_cast<uint8_t>(seed >> 8));
  spec.game = std::string("S").append(std::to_string(seed % 1000));
  return fdsSide(spec);
}

OldGame sampleGame(const std::string& name, int sides, int seed) {
  OldGame game{name, {}};
  for (int s = 0; s < sides; ++s) game.sides.push_back(sampleSide(seed * 17 + s));
  return game;
}

void putBytes(uint32_t address, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), gadget::chip().memory.begin() + address);
}

Bytes flashBytes(uint32_t address, size_t count) {
  const auto& memory = gadget::chip().memory;
  return Bytes(memory.begin() + address, memory.begin() + address + count);
}

void putBlockGame(const OldGame& game, const std::vector<int>& blocks) {
  for (size_t k = 0; k < blocks.size(); ++k) {
    Bytes header(kHeaderArea, 0xFF);
    if (k == 0) {
      for (size_t j = 0; j < blocks.size() && j < 8; ++j) header[j] = static_cast<uint8_t>(blocks[j]);
      std::u16string name = utf8ToUtf16(game.name);
      size_t at = 16;
      for (char16_t unit : name) {
        if (at + 2 > 254) break;
        header[at++] = static_cast<uint8_t>(unit);
        header[at++] = static_cast<uint8_t>(unit >> 8);
      }
      if (at + 2 <= 254) header[at] = header[at + 1] = 0;
    }
    putBytes(uint32_t(blocks[k]) * kBlock, slotOf(header, game.sides[k], kBlock));
  }
}

void putPageGame(const OldGame& game, int kind, const std::vector<std::vector<int>>& sectors) {
  for (size_t j = 0; j < sectors.size(); ++j) {
    const std::vector<int>& list = sectors[j];
    Bytes header(kHeaderArea, 0xFF);
    std::memcpy(header.data(), j == 0 ? kFirstMagic : kLaterMagic, 4);
    header[7] = static_cast<uint8_t>(sectors.size());
    header[8] = static_cast<uint8_t>(list.size());
    header[9] = static_cast<uint8_t>(kind);
    for (size_t k = 0; k < list.size() && k < 17; ++k) putBigEndian(header, 10 + 2 * k, list[k] * 16);
    if (j == 0) {
      for (size_t s = 0; s < sectors.size() && s < 9; ++s) putBigEndian(header, 44 + 2 * s, sectors[s][0] * 16);
      size_t n = std::min<size_t>(game.name.size(), 193);
      std::memcpy(header.data() + 62, game.name.data(), n);
      header[62 + n] = 0;
    }
    Bytes slot = slotOf(header, game.sides[j], list.size() * kSector);
    for (size_t k = 0; k < list.size(); ++k)
      putBytes(uint32_t(list[k]) * kSector,
               Bytes(slot.begin() + k * kSector, slot.begin() + (k + 1) * kSector));
  }
}

std::vector<OldGame> putBlockLibrary(int games) {
  std::vector<OldGame> library;
  int next = 3;
  for (int g = 0; g < games; ++g) {
    OldGame game = sampleGame("Old game " + std::to_string(g) + ".fds", g == 0 ? 2 : 1 + g % 2, g);
    std::vector<int> blocks;
    if (g == 0) {
      blocks = {0, 2};
    } else {
      for (size_t s = 0; s < game.sides.size(); ++s) blocks.push_back(next++);
    }
    putBlockGame(game, blocks);
    library.push_back(game);
  }
  return library;
}

Bytes storedTrack(const Bytes& fdsSide, int sectors) {
  Bytes track(kTrackAreaSize, 0xFF);
  Bytes stream = gadget::streamOfSide(fdsSide.data());
  size_t stored = std::min<size_t>(size_t(sectors) * kSector - kHeaderArea, stream.size());
  std::copy(stream.begin(), stream.begin() + stored, track.begin());
  return track;
}

std::string readBackFault(Connection& connection, const OldGame& game) {
  const GameTable& table = gameTable();
  for (int g = 0; g < table.count; ++g) {
    const GameEntry& entry = table.games[g];
    if (game.name != entry.name) continue;
    if (entry.sides != game.sides.size())
      return game.name + " is listed with " + std::to_string(entry.sides) + " sides";
    std::vector<TrackSlot> slots;
    if (readGame(connection, entry, slots, nullptr) != int(game.sides.size()))
      return game.name + " does not read back";
    for (size_t s = 0; s < slots.size(); ++s) {
      Bytes expected = storedTrack(game.sides[s], entry.sideSectors[s]);
      if (!std::equal(expected.begin(), expected.end(), slots[s].track))
        return game.name + " side " + std::to_string(s) + " reads back otherwise";
    }
    return "";
  }
  return game.name + " is not listed";
}
