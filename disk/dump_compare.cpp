#include "disk/dump_compare.h"

#include <algorithm>

namespace {

struct InfoField {
  const char* name;
  bool (*differs)(const DiskInfo& a, const DiskInfo& b);
};

#define LORIKEET_FIELD(text, member) \
  {text, [](const DiskInfo& a, const DiskInfo& b) { return a.member != b.member; }}

const InfoField kInfoFields[] = {
    LORIKEET_FIELD("licensee", licensee),
    LORIKEET_FIELD("game code", gameCode),
    LORIKEET_FIELD("game type", gameType),
    LORIKEET_FIELD("version", version),
    LORIKEET_FIELD("side", side),
    LORIKEET_FIELD("disk number", diskNumber),
    LORIKEET_FIELD("disk type", diskType),
    LORIKEET_FIELD("boot file", bootFile),
    LORIKEET_FIELD("manufacturing date", manufactured),
    LORIKEET_FIELD("country", country),
    LORIKEET_FIELD("rewrite date", rewritten),
    LORIKEET_FIELD("rewrite count", rewriteCount),
    LORIKEET_FIELD("disk-writer serial", writerSerial),
    LORIKEET_FIELD("actual side", actualSide),
    LORIKEET_FIELD("disk colour", colour),
};

#undef LORIKEET_FIELD

std::vector<std::string> differingFields(const SideLayout& a, const SideLayout& b) {
  std::vector<std::string> fields;
  if (a.info.valid != b.info.valid) return {"information block"};
  for (const InfoField& field : kInfoFields)
    if (field.differs(a.info, b.info)) fields.push_back(field.name);
  // Bytes no field names still make the blocks differ.
  if (fields.empty() && a.infoBlock != b.infoBlock) fields.push_back("other bytes");
  return fields;
}

bool sameHeader(const SideFile& a, const SideFile& b) {
  return a.name == b.name && a.id == b.id && a.address == b.address && a.size == b.size;
}

FileComparison compareFile(const SideFile& a, const SideFile& b) {
  FileComparison file;
  file.number = a.number;
  file.name = a.name;
  file.sameHeader = sameHeader(a, b);
  const size_t common = std::min(a.data.size(), b.data.size());
  for (size_t i = 0; i < common; ++i) {
    if (a.data[i] == b.data[i]) continue;
    if (file.firstDifference < 0) file.firstDifference = static_cast<int>(i);
    ++file.differingBytes;
  }
  const size_t longer = std::max(a.data.size(), b.data.size());
  if (longer > common && file.firstDifference < 0) file.firstDifference = static_cast<int>(common);
  file.differingBytes += static_cast<int>(longer - common);
  const bool equal = file.differingBytes == 0 && a.header == b.header;
  file.state = equal ? FileState::Equal : FileState::Different;
  return file;
}

FileComparison onlyIn(const SideFile& file, FileState state) {
  FileComparison only;
  only.number = file.number;
  only.name = file.name;
  only.state = state;
  only.sameHeader = false;
  only.differingBytes = static_cast<int>(file.data.size());
  return only;
}

SideComparison compareSide(const SideLayout& a, const SideLayout& b) {
  SideComparison side;
  side.infoFields = differingFields(a, b);
  side.countDiffers = a.announced != b.announced;
  side.trailingDiffers = a.trailing != b.trailing;
  const size_t count = std::max(a.files.size(), b.files.size());
  for (size_t i = 0; i < count; ++i) {
    if (i >= b.files.size()) {
      side.files.push_back(onlyIn(a.files[i], FileState::OnlyInA));
    } else if (i >= a.files.size()) {
      side.files.push_back(onlyIn(b.files[i], FileState::OnlyInB));
    } else {
      side.files.push_back(compareFile(a.files[i], b.files[i]));
    }
  }
  side.equal = side.infoFields.empty() && !side.countDiffers && !side.trailingDiffers &&
               std::all_of(side.files.begin(), side.files.end(),
                           [](const FileComparison& f) { return f.state == FileState::Equal; });
  return side;
}

std::string verdictOf(const std::vector<SideLayout>& a, const std::vector<SideLayout>& b,
                      const DumpComparison& comparison) {
  auto gameCode = [](const std::vector<SideLayout>& sides) {
    return sides.empty() || !sides[0].info.valid ? std::string() : sides[0].info.gameCode;
  };
  if (gameCode(a) != gameCode(b)) return "Different games";
  bool allEqual = true;
  bool onlyGameWritten = a.size() == b.size();
  bool filesEqual = true;
  std::vector<std::string> written;
  for (const SideComparison& side : comparison.sides) {
    allEqual = allEqual && side.equal;
    if (side.onlyInA || side.onlyInB || side.countDiffers || side.trailingDiffers) onlyGameWritten = false;
    for (const FileComparison& file : side.files) {
      if (file.state == FileState::Equal) continue;
      filesEqual = false;
      if (file.state != FileState::Different || !file.sameHeader) onlyGameWritten = false;
      if (std::find(written.begin(), written.end(), file.name) == written.end()) written.push_back(file.name);
    }
  }
  if (allEqual) return "Same game data";
  if (!onlyGameWritten) return "Same game code, different data";
  if (filesEqual) return "Same game data; only the information blocks differ";
  std::string names;
  for (const std::string& name : written) names += (names.empty() ? "" : ", ") + name;
  return "Same game data; only " + names + " differ";
}

}  // namespace

DumpComparison compareDumps(const std::vector<SideLayout>& a, const std::vector<SideLayout>& b) {
  DumpComparison comparison;
  const size_t count = std::max(a.size(), b.size());
  for (size_t i = 0; i < count; ++i) {
    if (i < a.size() && i < b.size()) {
      comparison.sides.push_back(compareSide(a[i], b[i]));
      continue;
    }
    SideComparison side;
    side.equal = false;
    side.onlyInA = i < a.size();
    side.onlyInB = !side.onlyInA;
    comparison.sides.push_back(side);
  }
  comparison.verdict = verdictOf(a, b, comparison);
  return comparison;
}

const char* fileStateName(FileState state) {
  switch (state) {
    case FileState::Equal: return "equal";
    case FileState::Different: return "different";
    case FileState::OnlyInA: return "onlyInA";
    case FileState::OnlyInB: return "onlyInB";
  }
  return "";
}
