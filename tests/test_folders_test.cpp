// The tests' own folders: other checkouts on the same machine run the same
// tests at the same time, under the same names.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "side_builder.h"

namespace {

TEST(TestFolders, AFreshFolderLeavesAnotherRunsFolderOfTheSameNameAlone) {
  auto other = std::filesystem::temp_directory_path() / "lorikeet-test-same-name";
  std::filesystem::create_directories(other);
  std::ofstream(other / "kept") << "another run's file";
  std::string mine = freshFolder("same-name");
  EXPECT_TRUE(std::filesystem::exists(other / "kept"));
  EXPECT_NE(std::filesystem::path(mine), other);
  EXPECT_TRUE(std::filesystem::is_directory(mine));
  EXPECT_TRUE(std::filesystem::is_empty(mine));
  std::filesystem::remove_all(mine);
  std::filesystem::remove_all(other);
}

}  // namespace
