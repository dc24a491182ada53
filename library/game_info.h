#pragma once
// What a game in the flash says about itself: the information block of its
// first game side, read from the flash for the Flash tab's list.

#include "disk/disk_info.h"
#include "store/layout.h"

struct Connection;

// valid false when the flash cannot be read or holds no information block
// there. The eraser must be stopped.
DiskInfo flashGameInfo(Connection& connection, const GameEntry& game);
