#pragma once
// The system's own store of settings where it has one: the current user's
// registry hive on Windows (core/settings_registry_windows.cpp). Elsewhere
// there is none (core/settings_registry_none.cpp) and core/settings.cpp keeps
// every key in an INI file. Failures give false, -1 or a null key and a reason
// in error.

#include <cstdint>
#include <string>

struct RegistryKey {
  void* handle = nullptr;  // the system's key; null when none is open
};

// True where the system has such a store.
bool systemRegistryExists();

bool registryOpen(const std::string& key, bool create, bool* created, RegistryKey& out, std::string& error);
void registryClose(RegistryKey& key);

int registryReadBinary(const RegistryKey& key, const std::string& name, uint8_t* data, int capacity,
                       std::string& error);
bool registryWriteBinary(const RegistryKey& key, const std::string& name, const uint8_t* data, int length,
                         std::string& error);
bool registryReadU32(const RegistryKey& key, const std::string& name, uint32_t& value, std::string& error);
bool registryWriteU32(const RegistryKey& key, const std::string& name, uint32_t value, std::string& error);
bool registryReadString(const RegistryKey& key, const std::string& name, std::string& value, std::string& error);
bool registryWriteString(const RegistryKey& key, const std::string& name, const std::string& value,
                         std::string& error);
int registryCountValues(const RegistryKey& key, std::string& error);
