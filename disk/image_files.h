#pragma once
// Image files: recognising and counting them, reading them, and loading a
// whole image into track slots. Paths are UTF-8; functions that try sibling
// names (the next side's letter, the "S" save side) leave the caller's path
// as it was.

#include <cstdint>
#include <string>
#include <vector>

#include "disk/side.h"

constexpr int kMaxImageFileSize = 1048576;
constexpr int kSaverImageSize = 8555;

// The built-in saver side, as the tool ships it.
extern const uint8_t saverImage[kSaverImageSize];
// The saver side for a game: the built-in one with the game name of the
// Game Doctor side (its head and information block) put in both places
// the saver keeps it; unnamed when side is too short to hold one.
std::vector<uint8_t> saverImageNamedFor(const uint8_t* side, int length);

// The whole file into buffer (resized to it); false when it cannot be opened
// or read or is longer than 1 MB.
bool readWholeFile(std::vector<uint8_t>& buffer, const std::string& path, int* length);

ImageKind checkGdFile(const std::string& path);

// The length of an FDS file's header: 16 when the file starts with one
// ('F'), 0 for a headerless file.
int fdsHeaderLength(const uint8_t* data, int length);
// Sides in the first length bytes of an FDS file: each must start with
// 'N' at byte 2 and have all its first 16 bytes there.
int countFdsSides(const uint8_t* data, int length);
int countSides(const std::string& path);

// A Game Doctor set's files end in a side's letter, all upper or all lower
// case: the path with its last character replaced by letter as the set
// spells it on disk (the file of either case that is there, else the case
// of path's own last character).
std::string gdSideName(const std::string& path, char letter);
// The path with its last character replaced by 'S', or stepped up by one,
// in the set's case.
std::string companionName(const std::string& path);
std::string nextSideName(const std::string& path);

// Every side of the image into its own slot (slots is resized to the count);
// the number of slots filled. kind gets the file's kind; addSaver asks for
// the built-in saver side when a Game Doctor game has none.
int loadImageSides(const std::string& path, bool addSaver, std::vector<TrackSlot>& slots,
                   ImageKind& kind);

// loadImageSides on a file already in memory: file holds what path holds.
// Only the Game Doctor sides after the first and the companion are read from
// files, next to path; path itself is not read.
int loadImageData(const std::vector<uint8_t>& file, const std::string& path, bool addSaver,
                  std::vector<TrackSlot>& slots, ImageKind& kind);

// The built-in saver side named after the Game Doctor game at path (its
// first side), into image (kSaverImageSize bytes, the caller's).
void nameSaverSide(const std::string& path, uint8_t* image);
