#pragma once
// The menu disk: with two or more games the gadget boots a menu side from
// which the player picks one; with one or none it gets a two-byte boot
// payload instead (the game's first sector, or FF 00 for none).

#include "disk/side.h"
#include "store/layout.h"

struct Connection;
struct Port;

// Starts a new menu with an empty game list.
void menuBegin();
// Appends the game's record: its first sector, high byte first, and its
// name as a 7-bit ASCII title of at most 30 bytes, cut at its last '.'.
// Does nothing outside a build (before menuBegin, after menuFinish).
void menuAddGame(const GameEntry& entry);
// Ends the list and hands the result to the gadget: the boot payload for
// zero or one game, else the menu side (to flash at 0x10000 on ordinary
// gadgets, as the boot payload on page-erasable ones, where it must be
// shorter than 4,608 stream bytes). False on any failure, with the
// device's last error set. A menu too big for a page-erasable gadget is
// also a warning through port.
bool menuFinish(Connection& connection, const Port& port);
// Programs slot's first length bytes at 0x10000, behind the menu's own
// side header (written into the slot's header area).
bool writeMenuSide(Connection& connection, TrackSlot& slot, int length);
// A menu of the games in directory order, from a fresh scan; a scan that
// fails writes nothing and returns false (the reason in storeError()).
bool rebuildMenu(Connection& connection, const Port& port);

// Tests look at the side the last build produced.
const DiskSide& menuSide();
void resetMenuBuilder();
