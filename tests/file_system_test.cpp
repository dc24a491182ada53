// Saving files where systems differ: a new file never takes over an old one,
// a file another program holds open, names outside ASCII and longer than the
// old 260-character limit, and the case a folder lists a name in. The same
// tests run on Linux and, built for Windows, under wine.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/paths.h"
#include "core/text.h"
#include "disk/file_save.h"
#include "side_builder.h"

namespace {

#ifdef _WIN32
constexpr bool kOpenFilesStayInPlace = true;  // Windows replaces no file a program holds open
#else
constexpr bool kOpenFilesStayInPlace = false;
#endif

class FileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = freshFolder(testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { removeTree(folder); }

  bool save(const std::string& path, const Bytes& bytes, std::string& error) {
    FileSave file;
    bool ok = beginSave(file, path) && saveBytes(file, bytes.data(), bytes.size()) && finishSave(file, path);
    if (!ok) abandonSave(file);
    error = file.error;
    return ok;
  }

  std::vector<std::string> names() {
    std::vector<std::string> listed;
    for (const auto& entry : std::filesystem::directory_iterator(pathOf(folder)))
      listed.push_back(utf8Of(entry.path().filename()));
    return listed;
  }

  std::string folder;
};

TEST_F(FileSystemTest, ANewFileNeverTakesOverOneThatIsThere) {
  const std::string path = folder + "/taken.part";
  writeFile(path, {1, 2, 3});
  bool exists = false;
  std::string error;
  EXPECT_EQ(createNewFile(path, exists, error), nullptr);
  EXPECT_TRUE(exists);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(readFile(path), (Bytes{1, 2, 3}));

  std::FILE* fresh = createNewFile(folder + "/fresh.part", exists, error);
  ASSERT_NE(fresh, nullptr) << error;
  EXPECT_FALSE(exists);
  // Bytes as they are: no line end is turned into two.
  EXPECT_EQ(std::fwrite("\n\n", 1, 2, fresh), 2u);
  std::fclose(fresh);
  EXPECT_EQ(readFile(folder + "/fresh.part"), (Bytes{'\n', '\n'}));
}

TEST_F(FileSystemTest, ASaveOverAFileAnotherProgramHoldsOpenSaysSoAndKeepsIt) {
  const std::string path = folder + "/game.fds";
  writeFile(path, {1, 2, 3});
  std::string error;
  {
    std::ifstream holder(pathOf(path), std::ios::binary);
    ASSERT_TRUE(holder.is_open());
    bool saved = save(path, {4, 5}, error);
    if (kOpenFilesStayInPlace) {
      EXPECT_FALSE(saved);
      EXPECT_EQ(error, "game.fds is open in another program; close it and try again");
      EXPECT_EQ(readFile(path), (Bytes{1, 2, 3}));
    } else {
      EXPECT_TRUE(saved) << error;
      EXPECT_EQ(readFile(path), (Bytes{4, 5}));
    }
  }
  // Let go of, it takes the save; nothing of the failed one is left beside it.
  EXPECT_TRUE(save(path, {6}, error)) << error;
  EXPECT_EQ(readFile(path), (Bytes{6}));
  EXPECT_EQ(names(), std::vector<std::string>{"game.fds"});
}

TEST_F(FileSystemTest, NamesKeepEveryCharacterAndMayBeLong) {
  const std::string name = "\xE3\x83\x9B\xE3\x83\x86\xE3\x83\xAB caf\xC3\xA9.fds";  // ホテル café.fds
  std::string error;
  ASSERT_TRUE(save(folder + "/" + name, {7, 8}, error)) << error;
  EXPECT_EQ(names(), std::vector<std::string>{name});
  EXPECT_EQ(readFile(folder + "/" + name), (Bytes{7, 8}));

  // Over 260 characters, in folders of names outside ASCII.
  std::string deep = folder;
  for (int level = 0; level < 4; ++level) deep += "/" + std::string(60, 'd') + "\xC3\xA9";
  std::filesystem::create_directories(pathOf(deep));
  const std::string longPath = deep + "/" + name;
  ASSERT_GT(utf8ToUtf16(longPath).size(), 260u);
  ASSERT_TRUE(save(longPath, {9}, error)) << error;
  EXPECT_EQ(readFile(longPath), (Bytes{9}));
  bool exists = false;
  EXPECT_EQ(createNewFile(longPath, exists, error), nullptr);
  EXPECT_TRUE(exists);
}

TEST_F(FileSystemTest, TheListedCaseOfANameIsTheOneShown) {
  writeFile(folder + "/Game.S", {1});
  EXPECT_EQ(listedName(folder + "/Game.S"), folder + "/Game.S");
  EXPECT_EQ(listedName(folder + "/game.s"), folder + "/Game.S");
  EXPECT_EQ(listedName(folder + "/other.s"), folder + "/other.s");
}

TEST_F(FileSystemTest, ARenameThatMustNotReplaceLeavesBothFiles) {
  writeFile(folder + "/a.fds", {1});
  writeFile(folder + "/b.fds", {2});
  std::string error;
  EXPECT_FALSE(renameWithoutReplacing(folder + "/a.fds", folder + "/b.fds", error));
  EXPECT_EQ(error, folder + "/b.fds exists");
  EXPECT_EQ(readFile(folder + "/a.fds"), Bytes{1});
  EXPECT_EQ(readFile(folder + "/b.fds"), Bytes{2});
  EXPECT_TRUE(renameWithoutReplacing(folder + "/a.fds", folder + "/c.fds", error)) << error;
  EXPECT_EQ(readFile(folder + "/c.fds"), Bytes{1});
}

}  // namespace
