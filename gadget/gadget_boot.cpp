// What the gadget boots when the console starts: the boot payload of report
// 0x07 decides. Two bytes name the single game's first sector (FF 00: no
// game); an empty payload boots the menu side in flash; on page-erasable
// chips, which keep no menu in flash, a longer payload is the menu's stream.

#include <cstdio>
#include <cstring>

#include "gadget/gadget.h"
#include "gadget/gadget_state.h"

namespace gadget {
namespace {

constexpr uint32_t kMenuAddress = 0x10000;
constexpr int kMenuHeaderBytes = 256;
constexpr int kMenuStreamBytes = 16 * 4096 - kMenuHeaderBytes;
constexpr uint8_t kMenuHeaderStart[14] = {0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x01, 0xFF,
                                          0xFF, 0x10, 0x03, 0x00, 0x10, 0x00, 0x11};
// File 1 (the chosen game's sector) carries zero check bytes in every menu:
// the player's choice is written there, so the firmware never checks them.
constexpr int kFile1DataAt = 419;
constexpr int kFile1CheckAt = 423;

// The track stream as the head would meet it: a lead-in, then every stream
// byte's bits, least significant first.
DiskSideTrack trackOfStream(const uint8_t* stream, int length) {
  DiskSideTrack track;
  track.bits.assign(kMenuHeaderBytes * 8, 0);
  for (int i = 0; i < length; ++i)
    for (int k = 0; k < 8; ++k) track.bits.push_back((stream[i] >> k) & 1);
  return track;
}

struct FileSpec {
  int header;  // offset of the file's header block in the side
  uint16_t load;
  int size;    // -1: any
};

bool checkFile(const std::vector<uint8_t>& side, const FileSpec& spec, int number, std::string& why) {
  const uint8_t* h = side.data() + spec.header;
  int load = h[11] | (h[12] << 8);
  int size = h[13] | (h[14] << 8);
  if (h[0] != 3 || load != spec.load || (spec.size >= 0 && size != spec.size) || h[16] != 4) {
    why = "file " + std::to_string(number) + " is not where a menu has it";
    return false;
  }
  return true;
}

}  // namespace

std::vector<uint8_t> decodeMenuStream(const uint8_t* stream, int length, std::string& why) {
  if (length <= kFile1CheckAt + 1 || stream[kFile1CheckAt] != 0 || stream[kFile1CheckAt + 1] != 0) {
    why = "file 1's check bytes are not zero";
    return {};
  }
  std::vector<uint8_t> copy(stream, stream + length);
  uint16_t crc = blockChecksum(copy.data() + kFile1DataAt + 1, 3);
  copy[kFile1CheckAt] = static_cast<uint8_t>(crc);
  copy[kFile1CheckAt + 1] = static_cast<uint8_t>(crc >> 8);
  std::vector<uint8_t> side = decodeSide(trackOfStream(copy.data(), length));
  if (side[0] != 1) {
    why = "the stream holds no readable disk side";
    return {};
  }
  int listSize = side[90] | (side[91] << 8);
  int file3 = 94 + listSize;
  if (file3 + 16 + 1 + 1828 + 16 + 2 > kFdsSideBytes) {
    why = "file 2 is too long";
    return {};
  }
  if (!checkFile(side, {58, 0x0300, 2}, 1, why) || !checkFile(side, {77, 0x6700, -1}, 2, why) ||
      !checkFile(side, {file3, 0xD8DC, 1828}, 3, why) ||
      !checkFile(side, {file3 + 16 + 1 + 1828, 0x2000, 1}, 4, why))
    return {};
  if (side[file3 + 16 + 1 + 1828 + 17] != 0x90) {
    why = "file 4 does not turn the interrupt on";
    return {};
  }
  return side;
}

BootChoice bootChoice() {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  State& s = state();
  BootChoice choice;
  if (s.ramSize == 2) {
    choice.sector = static_cast<uint16_t>((s.ram[0] << 8) | s.ram[1]);
    choice.kind = s.ram[0] == 0xFF ? BootKind::Nothing : BootKind::Game;
    return choice;
  }
  if (s.chip.model.pageErasable) {
    if (s.ramSize <= 2) {
      choice.why = "no menu was uploaded";
      return choice;
    }
    choice.menu = decodeMenuStream(s.ram.data(), s.ramSize, choice.why);
    choice.kind = choice.menu.empty() ? BootKind::Broken : BootKind::UploadedMenu;
    return choice;
  }
  const uint8_t* area = s.chip.memory.data() + kMenuAddress;
  if (s.chip.memory.size() < kMenuAddress + kMenuHeaderBytes + kMenuStreamBytes ||
      std::memcmp(area, kMenuHeaderStart, sizeof kMenuHeaderStart) != 0) {
    choice.kind = BootKind::Broken;
    choice.why = "the flash holds no menu header";
    return choice;
  }
  choice.menu = decodeMenuStream(area + kMenuHeaderBytes, kMenuStreamBytes, choice.why);
  choice.kind = choice.menu.empty() ? BootKind::Broken : BootKind::FlashMenu;
  return choice;
}

std::string describeBoot(const BootChoice& choice) {
  switch (choice.kind) {
    case BootKind::Nothing:
      return "no game";
    case BootKind::Game:
      return "the game at sector " + std::to_string(choice.sector);
    case BootKind::FlashMenu:
    case BootKind::UploadedMenu: {
      int games = 0;
      for (size_t at = 94; at < choice.menu.size() && choice.menu[at] != 0xFF; ++at) {
        at += 2;
        while (at < choice.menu.size() && choice.menu[at] != 0xFF) ++at;
        ++games;
      }
      return std::string(choice.kind == BootKind::FlashMenu ? "the menu in flash" : "the uploaded menu") +
             " (" + std::to_string(games) + " games)";
    }
    case BootKind::Broken:
      break;
  }
  return "nothing: " + choice.why;
}

void setAnnounceBoot(bool on) {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  state().announceBoot = on;
}

void announceBoot(const State& s) {
  if (!s.announceBoot) return;
  std::fprintf(stderr, "lorikeet: the virtual gadget now boots %s\n", describeBoot(bootChoice()).c_str());
}

}  // namespace gadget
