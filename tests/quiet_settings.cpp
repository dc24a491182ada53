#include "quiet_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/settings.h"
#include "side_builder.h"

void QuietSettings::enter(const std::string& name) {
  previous_ = settingsFolder();
  folder_ = freshFolder("quiet-" + name);
  setSettingsFolder(folder_);
  int key = settingsCreateKey(kToolSettingsKey);
  ASSERT_NE(key, 0) << settingsError();
  EXPECT_TRUE(settingsWriteU32(key, "DisableUpdateCheck", 1));
  settingsCloseKey(key);
}

void QuietSettings::leave() {
  if (folder_.empty()) return;
  resetSettings();
  setSettingsFolder(previous_);
  std::filesystem::remove_all(folder_);
  folder_.clear();
}
