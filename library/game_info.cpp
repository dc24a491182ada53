#include "library/game_info.h"

#include <cstdint>

#include "device/flash.h"
#include "disk/side.h"

DiskInfo flashGameInfo(Connection& connection, const GameEntry& game) {
  // A game with a saver side keeps it first; the game's own sides follow.
  const int side = game.kind == kKindGameDoctorWithSaver && game.sides > 1 ? 1 : 0;
  if (game.sides <= side || game.sideSectors[side] == 0) return {};
  // The side's first sector: its header, then the track, which starts with
  // the mark in front of the information block.
  uint8_t block[kDiskInfoLength];
  const uint32_t address = uint32_t{game.sectors[side][0]} * kSectorSize + kSlotHeaderSize + 1;
  if (!flashRead(connection, block, address, kDiskInfoLength)) return {};
  return decodeDiskInfo(block, kDiskInfoLength);
}
