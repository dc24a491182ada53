#include "update/version_file.h"

#include <climits>
#include <cstdlib>

namespace {

constexpr int kTokenChars = 63;

// Bytes below 0x20 taken as signed: control characters and every byte with
// the top bit set end a line.
bool separatesLines(char c) { return static_cast<signed char>(c) < 0x20; }

// The whitespace the tokens are split at, as the C library's "%s" knows it.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// "%63s": skips whitespace, then takes at most 63 other bytes. A longer run
// leaves its rest for the next token, and a line with one token takes its
// value from the lines that follow, as the host's files have always been read.
// A zero byte ends the text a token may come from, not the scan of lines.
struct Tokens {
  const char* at;
  const char* end;
  bool more() const { return at < end && *at != 0; }
  bool next(std::string& token, bool& cut) {
    while (more() && blank(*at)) ++at;
    const char* start = at;
    while (more() && !blank(*at) && at - start < kTokenChars) ++at;
    token.assign(start, at);
    cut = more() && !blank(*at);
    return at > start;
  }
};

// "%i": decimal, 0x hexadecimal or 0 octal, with an optional sign.
bool readInteger(const std::string& text, int& value) {
  if (text.empty()) return false;
  char* stop = nullptr;
  long number = std::strtol(text.c_str(), &stop, 0);
  if (stop == text.c_str()) return false;
  if (number > INT_MAX) number = INT_MAX;
  if (number < INT_MIN) number = INT_MIN;
  value = static_cast<int>(number);
  return true;
}

bool isHttpAddress(const std::string& url) {
  static const char kScheme[] = "http:";
  if (url.size() < 5) return false;
  for (int i = 0; i < 5; ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

}  // namespace

bool scanVersionFile(const char* bytes, int length, VersionOffer& offer) {
  if (!bytes || length <= 0) return false;
  const char* end = bytes + length;
  bool product = false, version = false, address = false;
  VersionOffer found;
  const char* line = bytes;
  while (line < end) {
    Tokens tokens{line, end};
    std::string key, value;
    bool keyCut = false, valueCut = false;
    if (tokens.next(key, keyCut)) {
      tokens.next(value, valueCut);
      if (key == "lorikeet") {
        product = true;
      } else if (product && key == "ver") {
        if (readInteger(value, found.version)) version = true;
      } else if (product && key == "url") {
        // A longer address would be opened cut short.
        if (!valueCut && isHttpAddress(value)) {
          found.url = value;
          address = true;
        }
      } else if (product && key == "eof") {
        break;
      }
    }
    // On to the next line: past this one's bytes, then past the separators.
    while (line < end && !separatesLines(*line)) ++line;
    while (line < end && separatesLines(*line)) ++line;
  }
  bool ended = line < end;
  if (!(product && version && address && ended)) return false;
  offer = found;
  return true;
}
