#pragma once
// MFM write streams for the drive port.

#include <cstdint>
#include <vector>

// The current write stream; whoever fills it leaves room for the 255 filler
// bytes the write appends. Lives for the whole process and only grows.
std::vector<uint8_t>& writeBuffer();

// A RAW file (packed symbols, or one duration byte per interval when longer
// than 196,608 bytes) as a write stream with its own lead-in. Stream length,
// or 0 when the side's start is not found.
int rawToWriteStream(int length, const uint8_t* data);

// Lead-in zeros and a track image (length bytes) as MFM cells: 2 x length.
int trackToWriteStream(const uint8_t* track, int length);

// How much of the current write stream is the side's own data: the whole
// stream for a track, and for a RAW file the part up to the last block's
// checksum. RAW and BIN files carry the rest of the drive's revolution after
// the side, which a disk a little shorter than the one read may refuse.
int writeStreamDataEnd();

// The offset just past the last whole block's checksum in a track image that
// starts in a gap before its first block (an encoded side or a BIN file), or
// 0 when it holds no block.
int trackDataEnd(const uint8_t* track, int length);

// Frees the process-wide buffers; tests call it.
void resetWriteStream();
