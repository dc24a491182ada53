#pragma once
// Conversions between the program's UTF-8 strings and the UTF-16 units that
// the gadget's strings and the log's limits are counted in.

#include <string>

std::u16string utf8ToUtf16(const std::string& text);
std::string utf16ToUtf8(const std::u16string& text);
std::string wideToUtf8(const wchar_t* text);

// The longest prefix of text that takes at most maxUnits UTF-16 units,
// never splitting a character.
std::string cutToUtf16Units(const std::string& text, size_t maxUnits);

// The text with its last character (not its last byte) replaced by with;
// an empty text stays empty.
std::string withLastCharacter(const std::string& text, char with);
// The text with its first letter in capitals, for a name that starts a line
// ("disk 1 side A" becomes "Disk 1 side A"); other characters stay.
std::string sentenceStart(std::string text);
// A gadget's serial number as a part of a file name: letters, digits, '-'
// and '_' kept, anything else '_' (a serial is the gadget's own text and
// must never name a path elsewhere); "_" for none.
std::string serialFileName(const std::string& serial);
