#pragma once
// A side encoded into the track form: marks, blocks, checksums and gaps.

#include <cstdint>
#include <string>
#include <vector>

// side: the 65,500 bytes of a DiskSide, never read past. Used length, or 0.
int fdsSideToTrack(uint8_t* area, const uint8_t* side, int capacity);
// data: a whole Game Doctor file of dataLength bytes. Used length, or 0.
int gdSideToTrack(uint8_t* area, const uint8_t* data, int capacity, int dataLength);
// The track image a BIN file holds, into 70,352 bytes; 0 when it has none.
int binToTrack(const uint8_t* data, int length, uint8_t* area);

// Where a file of a side lands in its track form, and where it comes from.
struct TrackFilePlace {
  int headerAt = 0;    // the header block's mark, from the track's start
  int dataAt = 0;      // the data block's mark
  int dataLength = 0;  // the data block, its type byte included
  int source = 0;      // the header block in the side's own form
  int sourceData = 0;  // the data block there
  std::string name;    // the 8 bytes of the file's name, as the header holds them
};
// The files of an FDS side or a Game Doctor file as the encoders above place
// them; empty when they would not encode.
std::vector<TrackFilePlace> fdsTrackFiles(const uint8_t* side, int capacity);
std::vector<TrackFilePlace> gdTrackFiles(const uint8_t* data, int capacity, int dataLength);
