#include "disk/dat_text.h"

#include <cctype>
#include <cstdlib>

namespace {

struct Token {
  enum Kind { End, Open, Close, Word } kind = End;
  std::string text;
  int line = 1;
};

class Tokens {
 public:
  explicit Tokens(const std::string& text) : text_(text) {
    // A byte order mark is no word.
    if (text_.rfind("\xEF\xBB\xBF", 0) == 0) at_ = 3;
  }

  // False, with the reason, for a quoted word that does not end.
  bool next(Token& token, std::string& error) {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) {
      if (text_[at_] == '\n') ++line_;
      ++at_;
    }
    token = {};
    token.line = line_;
    if (at_ >= text_.size()) return true;
    const char c = text_[at_];
    if (c == '(' || c == ')') {
      token.kind = c == '(' ? Token::Open : Token::Close;
      ++at_;
      return true;
    }
    token.kind = Token::Word;
    if (c == '"') {
      const size_t end = text_.find('"', at_ + 1);
      if (end == std::string::npos) {
        error = "line " + std::to_string(line_) + ": a quoted word does not end";
        return false;
      }
      token.text = text_.substr(at_ + 1, end - at_ - 1);
      for (char q : token.text)
        if (q == '\n') ++line_;
      at_ = end + 1;
      return true;
    }
    const size_t start = at_;
    while (at_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[at_])) && text_[at_] != '(' &&
           text_[at_] != ')')
      ++at_;
    token.text = text_.substr(start, at_ - start);
    return true;
  }

 private:
  const std::string& text_;
  size_t at_ = 0;
  int line_ = 1;
};

std::string lineText(const Token& token) { return "line " + std::to_string(token.line) + ": "; }

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Reads the words of a group up to its ")" as key-value pairs; a key
// followed by "(" is a group of its own, handed to nested (or skipped).
template <typename OnPair, typename OnGroup>
bool readGroup(Tokens& tokens, std::string& error, OnPair onPair, OnGroup onGroup) {
  Token key;
  for (;;) {
    if (!tokens.next(key, error)) return false;
    if (key.kind == Token::Close) return true;
    if (key.kind != Token::Word) {
      error = lineText(key) + (key.kind == Token::End ? "a group does not end" : "a group has no name");
      return false;
    }
    Token value;
    if (!tokens.next(value, error)) return false;
    if (value.kind == Token::Open) {
      if (!onGroup(key, tokens)) return false;
    } else if (value.kind == Token::Word) {
      onPair(lower(key.text), value.text);
    } else {
      error = lineText(key) + "\"" + key.text + "\" has no value";
      return false;
    }
  }
}

bool skipGroup(Tokens& tokens, std::string& error) {
  return readGroup(
      tokens, error, [](const std::string&, const std::string&) {},
      [&](const Token&, Tokens& inner) { return skipGroup(inner, error); });
}

bool readRom(Tokens& tokens, const Token& start, DatRom& rom, std::string& error) {
  bool sized = false;
  auto pair = [&](const std::string& key, const std::string& value) {
    if (key == "name") rom.name = value;
    if (key == "size") {
      char* end = nullptr;
      rom.size = std::strtoull(value.c_str(), &end, 10);
      sized = !value.empty() && std::isdigit(static_cast<unsigned char>(value[0])) && end && *end == '\0';
    }
    if (key == "crc") rom.crc32 = lower(value);
    if (key == "md5") rom.md5 = lower(value);
    if (key == "sha1") rom.sha1 = lower(value);
    if (key == "serial") rom.serial = value;
  };
  if (!readGroup(tokens, error, pair, [&](const Token&, Tokens& inner) { return skipGroup(inner, error); }))
    return false;
  if (!sized) {
    error = lineText(start) + "rom \"" + rom.name + "\" has no size";
    return false;
  }
  return true;
}

bool readGame(Tokens& tokens, DatFile& dat, std::string& error) {
  std::string name, serial;
  const size_t first = dat.roms.size();
  auto pair = [&](const std::string& key, const std::string& value) {
    if (key == "name") name = value;
    if (key == "serial") serial = value;
  };
  auto group = [&](const Token& key, Tokens& inner) {
    if (lower(key.text) != "rom") return skipGroup(inner, error);
    DatRom rom;
    if (!readRom(inner, key, rom, error)) return false;
    dat.roms.push_back(rom);
    return true;
  };
  if (!readGroup(tokens, error, pair, group)) return false;
  // The game's name and serial may come after its roms.
  for (size_t i = first; i < dat.roms.size(); ++i) {
    dat.roms[i].game = name;
    if (dat.roms[i].serial.empty()) dat.roms[i].serial = serial;
  }
  return true;
}

bool isGameGroup(const std::string& name) { return name == "game" || name == "machine" || name == "resource"; }

}  // namespace

bool looksLikeClrmameproDat(const std::string& text) {
  Tokens tokens(text);
  Token first, second;
  std::string error;
  return tokens.next(first, error) && first.kind == Token::Word && first.text[0] != '<' &&
         tokens.next(second, error) && second.kind == Token::Open;
}

bool parseClrmameproDat(const std::string& text, DatFile& dat, std::string& error) {
  dat = {};
  error.clear();
  Tokens tokens(text);
  bool any = false;
  for (;;) {
    Token key, open;
    if (!tokens.next(key, error)) return false;
    if (key.kind == Token::End) break;
    if (key.kind != Token::Word || !tokens.next(open, error) || open.kind != Token::Open) {
      if (error.empty()) error = lineText(key) + "a group was expected here";
      return false;
    }
    any = true;
    const std::string group = lower(key.text);
    bool read;
    if (group == "clrmamepro") {
      read = readGroup(
          tokens, error,
          [&](const std::string& k, const std::string& v) {
            if (k == "name" && dat.name.empty()) dat.name = v;
          },
          [&](const Token&, Tokens& inner) { return skipGroup(inner, error); });
    } else if (isGameGroup(group)) {
      read = readGame(tokens, dat, error);
    } else {
      read = skipGroup(tokens, error);
    }
    if (!read) return false;
  }
  if (!any) error = "it is not a DAT file (neither XML nor clrmamepro's text form)";
  return any;
}
