// Systems without a registry: core/settings.cpp keeps every key in an INI
// file, and nothing here is ever asked for a key.

#include "core/settings_registry.h"

namespace {

const char* const kNone = "This system has no registry.";

}  // namespace

bool systemRegistryExists() { return false; }

bool registryOpen(const std::string&, bool, bool*, RegistryKey&, std::string& error) {
  error = kNone;
  return false;
}

void registryClose(RegistryKey& key) { key.handle = nullptr; }

int registryReadBinary(const RegistryKey&, const std::string&, uint8_t*, int, std::string& error) {
  error = kNone;
  return -1;
}

bool registryWriteBinary(const RegistryKey&, const std::string&, const uint8_t*, int, std::string& error) {
  error = kNone;
  return false;
}

bool registryReadU32(const RegistryKey&, const std::string&, uint32_t&, std::string& error) {
  error = kNone;
  return false;
}

bool registryWriteU32(const RegistryKey&, const std::string&, uint32_t, std::string& error) {
  error = kNone;
  return false;
}

bool registryReadString(const RegistryKey&, const std::string&, std::string&, std::string& error) {
  error = kNone;
  return false;
}

bool registryWriteString(const RegistryKey&, const std::string&, const std::string&, std::string& error) {
  error = kNone;
  return false;
}

int registryCountValues(const RegistryKey&, std::string& error) {
  error = kNone;
  return -1;
}
