#pragma once
// A side encoded into the track form: marks, blocks, checksums and gaps.

#include <cstdint>

// side: the 65,500 bytes of a DiskSide, never read past. Used length, or 0.
int fdsSideToTrack(uint8_t* area, const uint8_t* side, int capacity);
// data: a whole Game Doctor file of dataLength bytes. Used length, or 0.
int gdSideToTrack(uint8_t* area, const uint8_t* data, int capacity, int dataLength);
// The track image a BIN file holds, into 70,352 bytes; 0 when it has none.
int binToTrack(const uint8_t* data, int length, uint8_t* area);
