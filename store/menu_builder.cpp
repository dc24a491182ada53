#include "store/menu_builder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "device/connection.h"
#include "device/flash.h"
#include "device/transport.h"
#include "disk/track_encode.h"
#include "hid/hid.h"
#include "store/scan.h"
#include "store/store_error.h"
#include "store/store_message.h"

extern const unsigned char kMenu_template[];
extern const int kMenu_template_size;
extern const unsigned char kMenu_tail[];
extern const int kMenu_tail_size;

namespace {

constexpr int kTemplateSize = 94;
constexpr int kTailSize = 1863;
constexpr int kListStart = kTemplateSize;
constexpr int kFile2SizeField = 90;
constexpr int kMaxTitle = 30;
constexpr int kMaxNameUnits = 194;  // the UTF-16 buffer the name passes through
constexpr int kRecordMost = 2 + kMaxTitle + 1;
constexpr uint32_t kMenuAddress = 0x10000;
constexpr int kMenuKind = 3;
// A page-erasable gadget keeps the menu in its memory, not in flash.
constexpr int kPageErasableMenuLimit = 4608;
// The check bytes after file 1's two data bytes in the stream; the gadget
// finds them zero in every menu it boots.
constexpr int kFile1CheckAt = 423;

struct MenuBuild {
  DiskSide side{};
  int cursor = -1;  // -1: no build open
  int lastRecord = kListStart;
  int games = 0;
};

MenuBuild build;

// One UTF-8 sequence at text[i]: its code point, or -1 for a malformed one;
// i moves past what was read.
int32_t nextCodePoint(const char* text, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t lead = byte(i++);
  if (lead < 0x80) return lead;
  int more = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (more < 0) return -1;
  int32_t code = lead & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    if ((byte(i) & 0xC0) != 0x80) return -1;  // also stops at the NUL
    code = (code << 6) | (byte(i++) & 0x3F);
  }
  return code;
}

// The title the menu shows: the name as the UTF-16 text it is converted to
// (at most 194 units), cut at its last '.', in 7-bit ASCII. Whatever the
// menu's font has no glyph for (other scripts, control characters) becomes '?'.
std::string titleOf(const GameEntry& entry) {
  char name[kNameSize + 1] = {};
  std::memcpy(name, entry.name, kNameSize);
  std::string text;
  int units = 0;
  for (size_t i = 0; name[i] != '\0';) {
    int32_t code = nextCodePoint(name, i);
    int width = code >= 0x10000 ? 2 : 1;
    if (units + width > kMaxNameUnits) break;
    units += width;
    text += code >= 0x20 && code < 0x7F ? static_cast<char>(code) : '?';
  }
  size_t dot = text.rfind('.');
  if (dot != std::string::npos) text.resize(dot);
  if (text.size() > kMaxTitle) text.resize(kMaxTitle);
  return text;
}

bool uploadBootPayload(Connection& connection, const uint8_t* data, int count) {
  if (dev_ramUpload(connection, data, count)) return true;
  setStoreError("The gadget did not take the boot payload: %s", hidError(connection.info.hidDevice));
  return false;
}

// A game still in the menu's sectors (one the move after a firmware update
// could not place elsewhere) would be overwritten by the menu: the menu
// then stays unwritten, and the game stays.
bool menuAreaHoldsAGame(Connection& connection) {
  for (const HeldGame& held : gameTable().held) {
    setStoreError("%s lies in the menu's area: the menu is not written over it.", held.name.c_str());
    return true;
  }
  for (int sector = kMenuFirstSector; sector < kMenuFirstSector + kMenuSectors; ++sector) {
    uint8_t start[4];
    if (!flashRead(connection, start, uint32_t(sector) * kSectorSize, 4)) {
      setStoreError("The menu's area could not be read: %s", hidError(connection.info.hidDevice));
      return true;
    }
    uint32_t magic = start[0] | (start[1] << 8) | (start[2] << 16) | (uint32_t{start[3]} << 24);
    if (magic == kFirstSideMagic || magic == kLaterSideMagic) {
      setStoreError("A game lies in the menu's area (sector %d): the menu is not written over it.", sector);
      return true;
    }
  }
  return false;
}

bool deliverMenu(Connection& connection, const Port& port) {
  auto slot = std::make_unique<TrackSlot>();
  int length = fdsSideToTrack(slot->track, build.side.data(), kTrackAreaSize);
  if (length <= kFile1CheckAt + 1) {
    setStoreError("The menu disk could not be encoded.");
    return false;
  }
  slot->track[kFile1CheckAt] = 0x00;
  slot->track[kFile1CheckAt + 1] = 0x00;
  if (connection.info.pageErasable) {
    if (length >= kPageErasableMenuLimit) {
      setStoreError("The menu disk takes %d bytes; the gadget holds fewer than %d.", length,
                    kPageErasableMenuLimit);
      storeWarning(port, "Menu's too big", "Oops");
      return false;
    }
    // The upload reads an odd length's padding byte; the track area has it.
    return uploadBootPayload(connection, slot->track, length);
  }
  if (menuAreaHoldsAGame(connection)) return false;
  // The choice goes out once the menu it names is in flash: a console
  // started meanwhile boots the choice made before, never a half-written menu.
  if (!writeMenuSide(connection, *slot, length + kSlotHeaderSize)) return false;
  return uploadBootPayload(connection, nullptr, 0);
}

}  // namespace

void menuBegin() {
  build.side.fill(0);
  std::memcpy(build.side.data(), kMenu_template, kTemplateSize);
  build.cursor = kListStart;
  build.lastRecord = kListStart;
  build.games = 0;
}

void menuAddGame(const GameEntry& entry) {
  // Room for this record, the list's end and the tail: more games than the
  // side holds are left out rather than written past it.
  if (build.cursor < 0 || build.cursor + kRecordMost + 1 + kTailSize > kDiskSideSize) return;
  uint8_t* record = build.side.data() + build.cursor;
  record[0] = static_cast<uint8_t>(entry.sectors[0][0] >> 8);
  record[1] = static_cast<uint8_t>(entry.sectors[0][0]);
  build.lastRecord = build.cursor;
  std::string title = titleOf(entry);
  std::memcpy(record + 2, title.data(), title.size());
  record[2 + title.size()] = 0xFF;
  build.cursor += 2 + static_cast<int>(title.size()) + 1;
  ++build.games;
}

bool menuFinish(Connection& connection, const Port& port) {
  if (build.cursor < 0) return false;
  uint8_t* side = build.side.data();
  side[build.cursor++] = 0xFF;
  bool result;
  if (build.games <= 1) {
    // One game boots at once; with none the payload is the list's end and
    // the zero after it: FF 00.
    result = uploadBootPayload(connection, side + build.lastRecord, 2);
  } else {
    std::memcpy(side + build.cursor, kMenu_tail, kTailSize);
    int listLength = build.cursor - kListStart;
    side[kFile2SizeField] = static_cast<uint8_t>(listLength);
    side[kFile2SizeField + 1] = static_cast<uint8_t>(listLength >> 8);
    side[16] = 0x01;
    side[17] = 0xA5;
    result = deliverMenu(connection, port);
  }
  build.cursor = -1;
  return result;
}

bool writeMenuSide(Connection& connection, TrackSlot& slot, int length) {
  std::memset(slot.header, 0xFF, kSlotHeaderSize);
  SideHeader& header = *reinterpret_cast<SideHeader*>(slot.header);
  header.version = 3;
  header.sideCount = 1;
  header.sectorCount = kMenuSectors;
  header.kind = kMenuKind;
  for (int i = 0; i < kMenuSectors; ++i) setHeaderSector(header, i, static_cast<uint16_t>(kMenuFirstSector + i));
  if (flashWrite(connection, kMenuAddress, slot.header, length, nullptr)) return true;
  setStoreError("The menu disk could not be written to the flash: %s", hidError(connection.info.hidDevice));
  return false;
}

bool rebuildMenu(Connection& connection, const Port& port) {
  // A list that could not be read is not an empty library: the menu on the
  // flash stays as it is rather than become one of no games.
  if (!scanGames(connection)) return false;
  menuBegin();
  const GameTable& table = gameTable();
  for (int i = 0; i < table.count; ++i) menuAddGame(table.games[i]);
  return menuFinish(connection, port);
}

const DiskSide& menuSide() { return build.side; }

void resetMenuBuilder() { build = MenuBuild{}; }
