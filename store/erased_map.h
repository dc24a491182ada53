#pragma once
// The erased part of the sector map kept across runs of the program, one
// binary value per gadget (named by its serial number) in the tool's
// settings key. The key stays open from loading to storing; an open key is
// the permission to run the background eraser.

struct Connection;

// When the Flash tab opens, after the gadget is opened and before the first
// scan. Clears the erased bits, then takes this gadget's stored ones. The key
// is opened, never created; without it nothing is kept and no eraser runs.
void loadErasedMap(Connection& connection);
// When the Flash tab closes, after stopEraser: writes the bits of this
// gadget's flash (flashSize / 32,768 bytes) and closes the key.
void storeErasedMap(Connection& connection);
bool erasedMapLoaded();

// Closes the key without storing; tests call it.
void resetErasedMap();
