#include "disk/dat_file.h"

#include <QFile>
#include <QXmlStreamReader>

#include "disk/dat_text.h"

namespace {

std::string lowerAttribute(const QXmlStreamAttributes& attributes, const char* name) {
  return attributes.value(QLatin1String(name)).toString().trimmed().toLower().toStdString();
}

bool readRom(const QXmlStreamReader& xml, const std::string& game, DatRom& rom, std::string& error) {
  const QXmlStreamAttributes attributes = xml.attributes();
  rom.game = game;
  rom.name = attributes.value(QLatin1String("name")).toString().toStdString();
  bool sized = false;
  rom.size = attributes.value(QLatin1String("size")).toULongLong(&sized);
  rom.crc32 = lowerAttribute(attributes, "crc");
  rom.md5 = lowerAttribute(attributes, "md5");
  rom.sha1 = lowerAttribute(attributes, "sha1");
  rom.serial = attributes.value(QLatin1String("serial")).toString().trimmed().toStdString();
  if (!sized) {
    error = "line " + std::to_string(xml.lineNumber()) + ": rom \"" + rom.name + "\" has no size";
    return false;
  }
  return true;
}

bool isGame(QStringView element) { return element == u"game" || element == u"machine"; }

}  // namespace

bool parseDat(const std::string& text, DatFile& dat, std::string& error) {
  if (looksLikeClrmameproDat(text)) return parseClrmameproDat(text, dat, error);
  dat = {};
  error.clear();
  QXmlStreamReader xml(QByteArray::fromStdString(text));
  if (!xml.readNextStartElement() || xml.name() != u"datafile") {
    error = xml.hasError() ? "" : "it is not a DAT file (no <datafile> element)";
  } else {
    std::string game;
    int depthInGame = 0;  // >0 inside a game: roms may sit in its sub-elements too
    while (!xml.atEnd()) {
      xml.readNext();
      if (xml.isStartElement()) {
        if (depthInGame > 0) {
          ++depthInGame;
          if (xml.name() == u"rom") {
            DatRom rom;
            if (!readRom(xml, game, rom, error)) return false;
            dat.roms.push_back(rom);
          }
        } else if (isGame(xml.name())) {
          game = xml.attributes().value(QLatin1String("name")).toString().toStdString();
          depthInGame = 1;
        } else if (xml.name() == u"name" && dat.name.empty()) {
          dat.name = xml.readElementText().trimmed().toStdString();
        }
      } else if (xml.isEndElement() && depthInGame > 0) {
        --depthInGame;
      }
    }
  }
  if (xml.hasError()) {
    error = "line " + std::to_string(xml.lineNumber()) + ": " + xml.errorString().toStdString();
    return false;
  }
  return error.empty();
}

bool readDatFile(const std::string& path, DatFile& dat, std::string& error) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    dat = {};
    error = "can't read the DAT file " + path + ": " + file.errorString().toStdString();
    return false;
  }
  if (parseDat(file.readAll().toStdString(), dat, error)) return true;
  error = "the DAT file " + path + " can't be used: " + error;
  return false;
}

bool romMatches(const DatRom& rom, const DumpHashes& hashes) {
  if (rom.crc32.empty() && rom.md5.empty() && rom.sha1.empty()) return false;
  return rom.size == hashes.size && (rom.crc32.empty() || rom.crc32 == hashes.crc32) &&
         (rom.md5.empty() || rom.md5 == hashes.md5) && (rom.sha1.empty() || rom.sha1 == hashes.sha1);
}

std::vector<DatMatch> matchDump(const DatFile& dat, const DumpReport& report) {
  std::vector<DatMatch> matches;
  for (const DatRom& rom : dat.roms)
    if (romMatches(rom, report.whole)) matches.push_back({rom.game, -1});
  // A side of a dump that is known whole is no news of its own.
  const bool knownWhole = !matches.empty();
  for (size_t i = 0; !knownWhole && i < report.sides.size(); ++i)
    for (const DatRom& rom : dat.roms)
      if (romMatches(rom, report.sides[i])) matches.push_back({rom.game, static_cast<int>(i)});
  return matches;
}

std::vector<DatMatch> matchDumpForms(const DatFile& dat, const FdsDump& dump) {
  std::vector<DatMatch> matches = matchDump(dat, hashDump(dump));
  if (FdsDump fds; matches.empty() && fdsFormOf(dump, fds)) matches = matchDump(dat, hashDump(fds));
  return matches;
}

std::vector<std::string> datMatchLines(const DatFile& dat, const std::vector<DatMatch>& matches) {
  std::vector<std::string> lines;
  for (const DatMatch& match : matches) {
    std::string line = "Matches: " + match.game;
    if (match.side >= 0) line += std::string(" side ") + static_cast<char>('A' + match.side);
    lines.push_back(line);
  }
  if (lines.empty())
    lines.push_back("Matches no known dump of " + (dat.name.empty() ? std::string("the DAT file") : dat.name) + ".");
  return lines;
}
