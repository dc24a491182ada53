#pragma once
// The per-user settings: keys holding named binary and 32-bit values, with
// the calls of the registry the tool keeps its few values in. On Windows the
// keys live under the current user's registry hive; elsewhere each key is an
// INI file in the user's config folder. A key is a small positive handle;
// 0 is none. Failures return false, -1 or 0 and leave a reason in
// settingsError().

#include <cstdint>
#include <string>

// The tool's one key.
constexpr const char* kToolSettingsKey = "Software\\Lorikeet\\";

// Keeps the keys as INI files in this folder from now on, on every platform:
// tests point it at a folder of their own so that none touches the user's
// settings. An empty folder goes back to the user's own store.
void setSettingsFolder(const std::string& folder);
// The folder named by the environment variable LORIKEET_SETTINGS, where it
// is set: the front-ends keep their settings there (a copy on a USB stick, a
// test's own folder). Empty when it is not set.
std::string settingsFolderFromEnvironment();
// The folder set above; empty for the user's own store.
std::string settingsFolder();

// Opens an existing key for reading and writing; 0 when it does not exist.
int settingsOpenKey(const std::string& key);
// Opens the key, creating it first when it does not exist; 0 on failure.
// created (when given) tells whether this call made the key.
int settingsCreateKey(const std::string& key, bool* created = nullptr);
void settingsCloseKey(int key);

// The number of bytes read, or -1 when the value is missing, is not binary
// or holds more than capacity bytes (then nothing is read).
int settingsReadBinary(int key, const std::string& name, uint8_t* data, int capacity);
bool settingsWriteBinary(int key, const std::string& name, const uint8_t* data, int length);
bool settingsReadU32(int key, const std::string& name, uint32_t& value);
bool settingsWriteU32(int key, const std::string& name, uint32_t value);
// A text value (UTF-8 here, a string value of the registry on Windows).
bool settingsReadString(int key, const std::string& name, std::string& value);
bool settingsWriteString(int key, const std::string& name, const std::string& value);
// The number of values the key holds, or -1.
int settingsCountValues(int key);

const char* settingsError();

// Closes every key and goes back to the user's store; tests call it.
void resetSettings();
