#include "side_builder.h"

#include <unistd.h>

#include <cstdlib>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/paths.h"

namespace {

Bytes diskInfoBlock(const SideSpec& spec) {
  Bytes b(56, 0);
  b[0] = 0x01;
  const char* text = "*NINTENDO-HVC*";
  for (int i = 0; i < 14; ++i) b[1 + i] = static_cast<uint8_t>(text[i]);
  b[15] = spec.maker;
  for (int i = 0; i < 4; ++i) b[16 + i] = static_cast<uint8_t>(i < (int)spec.game.size() ? spec.game[i] : ' ');
  b[21] = spec.side;
  b[22] = spec.disk;
  return b;
}

Bytes fileHeaderBlock(const FileSpec& f, int number) {
  Bytes b(16, 0);
  b[0] = 0x03;
  b[1] = static_cast<uint8_t>(number);
  b[2] = static_cast<uint8_t>(number);
  for (int i = 0; i < 8; ++i) b[3 + i] = static_cast<uint8_t>(i < (int)f.name.size() ? f.name[i] : ' ');
  b[11] = f.load & 0xFF;
  b[12] = f.load >> 8;
  b[13] = f.data.size() & 0xFF;
  b[14] = (f.data.size() >> 8) & 0xFF;
  b[15] = f.kind;
  return b;
}

std::vector<Bytes> blocksOf(const SideSpec& spec) {
  std::vector<Bytes> blocks;
  blocks.push_back(diskInfoBlock(spec));
  int count = spec.announcedFiles >= 0 ? spec.announcedFiles : static_cast<int>(spec.files.size());
  blocks.push_back({0x02, static_cast<uint8_t>(count)});
  for (size_t i = 0; i < spec.files.size(); ++i) {
    blocks.push_back(fileHeaderBlock(spec.files[i], static_cast<int>(i)));
    Bytes data{0x04};
    data.insert(data.end(), spec.files[i].data.begin(), spec.files[i].data.end());
    blocks.push_back(data);
  }
  return blocks;
}

// CRC-16 with the reflected polynomial 0x8408 from 0, over the start mark
// and the block: the checksum as it is stored.
uint16_t kermit(const Bytes& block) {
  uint16_t crc = 0;
  auto feed = [&](uint8_t byte) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
  };
  feed(0x80);
  for (uint8_t b : block) feed(b);
  return crc;
}

}  // namespace

std::vector<Bytes> sideBlocks(const SideSpec& spec) { return blocksOf(spec); }

Bytes qdFile(const std::vector<SideSpec>& sides) {
  Bytes file;
  for (const SideSpec& spec : sides) {
    Bytes side;
    for (const Bytes& block : blocksOf(spec)) {
      side.insert(side.end(), block.begin(), block.end());
      const uint16_t crc = kermit(block);
      side.push_back(static_cast<uint8_t>(crc & 0xFF));
      side.push_back(static_cast<uint8_t>(crc >> 8));
    }
    side.resize(65536, 0);
    file.insert(file.end(), side.begin(), side.end());
  }
  return file;
}

const char* kHeaderSymbols = "1010000001221210" "0112111111001110";

SideSpec sideWithFiles(const std::vector<int>& sizes, uint8_t side, uint8_t disk) {
  SideSpec spec;
  spec.side = side;
  spec.disk = disk;
  for (size_t i = 0; i < sizes.size(); ++i) {
    FileSpec f;
    f.name = "FILE" + std::to_string(i);
    f.kind = static_cast<uint8_t>(i % 3);
    f.load = static_cast<uint16_t>(0x6000 + 0x100 * i);
    for (int k = 0; k < sizes[i]; ++k) f.data.push_back(static_cast<uint8_t>(k * 7 + i * 31 + side));
    spec.files.push_back(f);
  }
  return spec;
}

Bytes fdsSide(const SideSpec& spec) {
  Bytes out;
  for (const Bytes& b : blocksOf(spec)) out.insert(out.end(), b.begin(), b.end());
  out.resize(65500, 0);
  return out;
}

Bytes gdSide(const SideSpec& spec) {
  Bytes out{0x00, 0x00, static_cast<uint8_t>(0x80 | spec.files.size())};
  for (const Bytes& b : blocksOf(spec)) {
    out.insert(out.end(), b.begin(), b.end());
    out.insert(out.end(), {0, 0});
  }
  return out;
}

Bytes fdsFile(const std::vector<SideSpec>& sides, bool withHeader) {
  Bytes out;
  if (withHeader) {
    out.assign(16, 0);
    const uint8_t magic[4] = {'F', 'D', 'S', 0x1A};
    std::copy(magic, magic + 4, out.begin());
    out[4] = static_cast<uint8_t>(sides.size());
  }
  for (const SideSpec& s : sides) {
    Bytes side = fdsSide(s);
    out.insert(out.end(), side.begin(), side.end());
  }
  return out;
}

Bytes trackOf(const SideSpec& spec, int capacity) {
  Bytes out;
  for (const Bytes& b : blocksOf(spec)) {
    out.push_back(0x80);
    out.insert(out.end(), b.begin(), b.end());
    uint16_t crc = kermit(b);
    out.push_back(crc & 0xFF);
    out.push_back(crc >> 8);
    out.insert(out.end(), 112, 0x00);
  }
  if ((int)out.size() > capacity) out.resize(capacity);
  out.resize(capacity, 0xFF);
  return out;
}

namespace {

// Saves end with an fsync, which costs tens of milliseconds on a disk and
// nothing in memory: unless TMPDIR says otherwise, the tests' files live in
// the memory file system where there is one.
std::filesystem::path tempRoot() {
  std::error_code error;
  if (!std::getenv("TMPDIR") && std::filesystem::is_directory("/dev/shm", error) &&
      access("/dev/shm", W_OK) == 0)
    return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

// Other checkouts on the machine run the same tests at the same time, with
// the same folder names: each run keeps its folders inside one of its own.
std::filesystem::path makeRunFolder() {
  std::filesystem::path temp = tempRoot();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path path = temp / ("lorikeet-run-" + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(path, error)) return path;
  }
  return temp / "lorikeet-run";
}

const std::filesystem::path& runFolder() {
  static const std::filesystem::path folder = makeRunFolder();
  return folder;
}

}  // namespace

void removeTree(const std::string& path) {
  std::error_code error;
  std::filesystem::path root = pathOf(path);
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, error);
  std::filesystem::remove_all(root, error);
}

std::string freshFolder(const std::string& name) {
  auto path = runFolder() / pathOf("lorikeet-test-" + name);
  removeTree(utf8Of(path));
  std::filesystem::create_directories(path);
  // With '/' between its parts on Windows too, as Qt gives paths.
  std::u8string generic = path.generic_u8string();
  return std::string(generic.begin(), generic.end());
}

void removeRunFolder() {
  removeTree(utf8Of(runFolder()));
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(pathOf(path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes readFile(const std::string& path) {
  std::ifstream in(pathOf(path), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes symbolsFrom(const std::string& text) {
  Bytes out;
  for (char c : text)
    if (c >= '0' && c <= '3') out.push_back(static_cast<uint8_t>(c - '0'));
  return out;
}

Bytes fluxOf(const Bytes& track, int leadInBytes) {
  // Cells: a clock cell and a data cell per bit; true marks a transition.
  std::vector<bool> cells;
  bool previous = false;
  auto addByte = [&](uint8_t byte) {
    for (int k = 0; k < 8; ++k) {
      bool bit = (byte >> k) & 1;
      cells.push_back(!bit && !previous);
      cells.push_back(bit);
      previous = bit;
    }
  };
  for (int i = 0; i < leadInBytes; ++i) addByte(0);
  for (uint8_t b : track) addByte(b);
  Bytes out;
  int lastTransition = -1;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (!cells[i]) continue;
    if (lastTransition >= 0) {
      int interval = static_cast<int>(i) - lastTransition;
      out.push_back(interval == 2 ? 0 : interval == 3 ? 1 : interval == 4 ? 2 : 3);
    }
    lastTransition = static_cast<int>(i);
  }
  return out;
}

Bytes fluxOfStream(const uint8_t* stream, int length) {
  Bytes out;
  int last = -1;
  for (int cell = 0; cell < 8 * length; ++cell) {
    if ((stream[cell / 8] >> (cell % 8)) & 1) continue;
    if (last >= 0) {
      int interval = cell - last;
      out.push_back(interval == 2 ? 0 : interval == 3 ? 1 : interval == 4 ? 2 : 3);
    }
    last = cell;
  }
  return out;
}

Bytes packRaw(const Bytes& symbols) {
  Bytes out((symbols.size() + 3) / 4, 0);
  for (size_t i = 0; i < symbols.size(); ++i)
    out[i / 4] |= static_cast<uint8_t>((symbols[i] & 3) << (2 * (i % 4)));
  return out;
}
