#include "store/erased_map.h"

#include <cstring>

#include "core/settings.h"
#include "device/connection.h"
#include "store/sector_map.h"

namespace {

int key = 0;  // the open settings key, 0 when closed

// A key that holds this many values and none for this gadget is taken as
// full: the gadget's map is not kept and its flash not erased in the background.
constexpr int kMostGadgets = 9;

}  // namespace

void loadErasedMap(Connection& connection) {
  if (key || connection.info.flashSize == 0) return;
  SectorMap& map = sectorMap();
  std::memset(map.erased, 0, sizeof map.erased);
  key = settingsOpenKey(kToolSettingsKey);
  if (!key) return;
  if (settingsReadBinary(key, connection.info.serialNumber, map.erased, sizeof map.erased) >= 0) return;
  int values = settingsCountValues(key);
  if (values < 0 || values >= kMostGadgets) {
    settingsCloseKey(key);
    key = 0;
  }
}

void storeErasedMap(Connection& connection) {
  if (!key || connection.info.flashSize == 0) return;
  settingsWriteBinary(key, connection.info.serialNumber, sectorMap().erased,
                      connection.info.flashSize / (kSectorSize * 8));
  settingsCloseKey(key);
  key = 0;
}

bool erasedMapLoaded() { return key != 0; }

void resetErasedMap() {
  if (key) settingsCloseKey(key);
  key = 0;
}
