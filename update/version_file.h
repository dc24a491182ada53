#pragma once
// The version file the update host serves: lines of "key value", read from
// the whole answer, status line and headers included.

#include <string>

struct VersionOffer {
  int version = 0;
  std::string url;  // the download address, "http:" in any letter case
};

// Scans the lines of the bytes up to length. True when the block
// was complete: "lorikeet", then "ver", a usable "url" and "eof".
bool scanVersionFile(const char* bytes, int length, VersionOffer& offer);
