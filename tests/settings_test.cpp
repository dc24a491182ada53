// The per-user settings, kept as INI files in a folder of the test's own.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/text.h"
#include "side_builder.h"

namespace {

class SettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = freshFolder(std::string("settings-") +
                         testing::UnitTest::GetInstance()->current_test_info()->name());
    resetSettings();
    setSettingsFolder(folder);
  }
  void TearDown() override {
    resetSettings();
    std::filesystem::remove_all(folder);
  }
  std::string folder;
};

TEST_F(SettingsTest, AKeyIsOpenedOnlyOnceItHasBeenCreated) {
  EXPECT_EQ(settingsOpenKey(kToolSettingsKey), 0);
  EXPECT_FALSE(std::filesystem::exists(folder + "/Software"));  // opening creates nothing
  int created = settingsCreateKey(kToolSettingsKey);
  ASSERT_NE(created, 0);
  EXPECT_EQ(settingsCountValues(created), 0);
  settingsCloseKey(created);
  int opened = settingsOpenKey(kToolSettingsKey);
  EXPECT_NE(opened, 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/Software/Lorikeet.ini"));
  settingsCloseKey(opened);
  EXPECT_FALSE(settingsWriteU32(opened, "LastChecked", 1));  // a closed handle
  EXPECT_EQ(settingsCreateKey("\\\\"), 0);
}

TEST_F(SettingsTest, CreatingTellsWhetherTheKeyIsNew) {
  struct Row {
    const char* name;
    bool expectCreated;
  } rows[] = {{"first", true}, {"again", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bool created = !row.expectCreated;
    int key = settingsCreateKey(kToolSettingsKey, &created);
    ASSERT_NE(key, 0);
    EXPECT_EQ(created, row.expectCreated);
    settingsCloseKey(key);
    resetSettings();  // a new run of the program
    setSettingsFolder(folder);
  }
  bool created = true;
  EXPECT_EQ(settingsCreateKey("\\\\", &created), 0);
  EXPECT_FALSE(created);
}

TEST_F(SettingsTest, TextValuesRoundTrip) {
  int key = settingsCreateKey(kToolSettingsKey);
  const std::string texts[] = {"lorikeet.invalid", "", "h\u00f6st/with\\slashes=and;signs"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(settingsWriteString(key, "UpdateHost", text));
    settingsCloseKey(key);
    resetSettings();
    setSettingsFolder(folder);
    key = settingsOpenKey(kToolSettingsKey);
    std::string got = "unchanged";
    ASSERT_TRUE(settingsReadString(key, "UpdateHost", got));
    EXPECT_EQ(got, text);
  }
  uint8_t byte = 1;
  ASSERT_TRUE(settingsWriteBinary(key, "binary", &byte, 1));
  std::string got;
  EXPECT_FALSE(settingsReadString(key, "binary", got));
  EXPECT_FALSE(settingsReadString(key, "missing", got));
}

TEST_F(SettingsTest, ValuesKeepTheirTypeAndLength) {
  int key = settingsCreateKey(kToolSettingsKey);
  std::vector<uint8_t> map(1024);
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i * 37);
  struct Row {
    const char* name;
    int length;
  } rows[] = {{"LK-000001", 1024}, {"a/b\\c%2F", 512}, {"empty", 0}};
  for (const Row& row : rows) ASSERT_TRUE(settingsWriteBinary(key, row.name, map.data(), row.length));
  ASSERT_TRUE(settingsWriteU32(key, "LastChecked", 0xFFFFFFF0u));
  settingsCloseKey(key);
  resetSettings();  // a new run of the program
  setSettingsFolder(folder);
  key = settingsOpenKey(kToolSettingsKey);
  ASSERT_NE(key, 0);
  EXPECT_EQ(settingsCountValues(key), 4);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> got(1024, 0xEE);
    ASSERT_EQ(settingsReadBinary(key, row.name, got.data(), 1024), row.length);
    EXPECT_TRUE(std::equal(map.begin(), map.begin() + row.length, got.begin()));
  }
  std::vector<uint8_t> small(511);
  EXPECT_EQ(settingsReadBinary(key, "a/b\\c%2F", small.data(), 511), -1);  // longer than the buffer
  EXPECT_EQ(settingsReadBinary(key, "missing", small.data(), 511), -1);
  EXPECT_EQ(settingsReadBinary(key, "LastChecked", small.data(), 511), -1);  // not binary
  uint32_t value = 0;
  EXPECT_TRUE(settingsReadU32(key, "LastChecked", value));
  EXPECT_EQ(value, 0xFFFFFFF0u);
  EXPECT_FALSE(settingsReadU32(key, "empty", value));  // binary
  EXPECT_FALSE(settingsReadU32(key, "missing", value));
  EXPECT_STRNE(settingsError(), "");
}

TEST_F(SettingsTest, AWriteThatCannotBeSavedFails) {
  int key = settingsCreateKey(kToolSettingsKey);
  uint8_t byte = 7;
  ASSERT_TRUE(settingsWriteBinary(key, "kept", &byte, 1));
  // Nothing can be saved where a folder stands in the file's place.
  std::string ini = folder + "/Software/Lorikeet.ini";
  std::filesystem::remove(ini);
  std::filesystem::create_directory(ini);
  EXPECT_FALSE(settingsWriteBinary(key, "lost", &byte, 1));
  EXPECT_FALSE(settingsWriteU32(key, "LastChecked", 1));
  EXPECT_STRNE(settingsError(), "");
}

#ifdef _WIN32
// Without a folder of its own, Windows keeps the keys in the user's registry:
// the same calls on a key of the test's own, removed at its end.
TEST(SettingsRegistryTest, ValuesOfEveryKindLiveInTheUsersRegistry) {
  const std::string testFolder = settingsFolder();
  resetSettings();
  ASSERT_EQ(settingsFolder(), "");
  const std::string name = "Software\\Lorikeet-test-" + std::to_string(GetCurrentProcessId());
  bool created = false;
  int key = settingsCreateKey(name + "\\", &created);
  ASSERT_NE(key, 0) << settingsError();
  EXPECT_TRUE(created);
  const uint8_t map[3] = {1, 0, 0xFF};
  const std::string text = "C:\\Spiele\\\xE3\x83\x9B\xE3\x83\x86\xE3\x83\xAB";
  EXPECT_TRUE(settingsWriteBinary(key, "LK-000001", map, 3));
  EXPECT_TRUE(settingsWriteU32(key, "LastChecked", 491234));
  EXPECT_TRUE(settingsWriteString(key, "DatFile", text));
  settingsCloseKey(key);

  key = settingsOpenKey(name + "\\");
  ASSERT_NE(key, 0) << settingsError();
  uint8_t back[8] = {};
  EXPECT_EQ(settingsReadBinary(key, "LK-000001", back, 8), 3);
  EXPECT_TRUE(std::equal(map, map + 3, back));
  uint32_t checked = 0;
  EXPECT_TRUE(settingsReadU32(key, "LastChecked", checked));
  EXPECT_EQ(checked, 491234u);
  std::string read;
  EXPECT_TRUE(settingsReadString(key, "DatFile", read));
  EXPECT_EQ(read, text);
  EXPECT_FALSE(settingsReadU32(key, "DatFile", checked));  // another type
  EXPECT_EQ(settingsCountValues(key), 3);
  settingsCloseKey(key);

  std::u16string wide = utf8ToUtf16(name);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(wide.c_str())), ERROR_SUCCESS);
  EXPECT_EQ(settingsOpenKey(name + "\\"), 0);
  resetSettings();
  setSettingsFolder(testFolder);
}
#endif

}  // namespace
