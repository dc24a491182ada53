#include "core/text.h"

namespace {

// Decodes one UTF-8 sequence at text[i]; malformed bytes decode as U+FFFD.
char32_t decodeUtf8(const std::string& text, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i++);
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0 || lead > 0xF4) return 0xFFFD;
  char32_t code = lead & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= text.size() || (byte(i) & 0xC0) != 0x80) return 0xFFFD;
    code = (code << 6) | (byte(i++) & 0x3F);
  }
  // Longer forms than needed, surrogate halves encoded on their own and code
  // points past U+10FFFF are no characters: taken as they are they would turn
  // into unpaired or wrong UTF-16 units, which the 255-unit limits could then
  // split from their partners.
  static constexpr char32_t shortest[4] = {0, 0x80, 0x800, 0x10000};
  if (code < shortest[extra] || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF) return 0xFFFD;
  return code;
}

void appendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::u16string utf8ToUtf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    char32_t code = decodeUtf8(text, i);
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

std::string utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    appendUtf8(out, code);
  }
  return out;
}

std::string wideToUtf8(const wchar_t* text) {
  if (!text) return {};
  if constexpr (sizeof(wchar_t) == 2) {
    std::u16string units;
    for (; *text; ++text) units += static_cast<char16_t>(*text);
    return utf16ToUtf8(units);
  } else {
    std::string out;
    for (; *text; ++text) appendUtf8(out, static_cast<char32_t>(*text));
    return out;
  }
}

std::string cutToUtf16Units(const std::string& text, size_t maxUnits) {
  size_t units = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t next = i;
    char32_t code = decodeUtf8(text, next);
    size_t need = code >= 0x10000 ? 2 : 1;
    if (units + need > maxUnits) break;
    units += need;
    i = next;
  }
  return text.substr(0, i);
}

std::string withLastCharacter(const std::string& text, char with) {
  if (text.empty()) return text;
  size_t last = text.size() - 1;
  // Back over the continuation bytes (10xxxxxx) to the character's first byte.
  while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
  return text.substr(0, last) + with;
}

std::string sentenceStart(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

std::string serialFileName(const std::string& serial) {
  std::string name;
  for (char c : serial) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    name += plain ? c : '_';
  }
  return name.empty() ? std::string("_") : name;
}
