// The settings' keys in the current user's registry hive.

#include <windows.h>

#include "core/settings_registry.h"
#include "core/text.h"

namespace {

HKEY hkeyOf(const RegistryKey& key) { return static_cast<HKEY>(key.handle); }

std::wstring wide(const std::string& text) {
  std::u16string units = utf8ToUtf16(text);
  return std::wstring(units.begin(), units.end());
}

template <typename Result>
Result failWith(Result result, std::string& error, const std::string& why) {
  error = why;
  return result;
}

template <typename Result>
Result failRegistry(Result result, std::string& error, LONG code) {
  return failWith(result, error, "Registry error " + std::to_string(code) + ".");
}

int readValue(const RegistryKey& key, const std::string& name, DWORD wantedType, uint8_t* data, DWORD size,
              std::string& error) {
  DWORD type = 0;
  LONG r = RegQueryValueExW(hkeyOf(key), wide(name).c_str(), nullptr, &type, data, &size);
  if (r != ERROR_SUCCESS) return failRegistry(-1, error, r);
  if (type != wantedType) return failWith(-1, error, "The value has another type.");
  return static_cast<int>(size);
}

bool writeValue(const RegistryKey& key, const std::string& name, DWORD type, const uint8_t* data, DWORD size,
                std::string& error) {
  LONG r = RegSetValueExW(hkeyOf(key), wide(name).c_str(), 0, type, data, size);
  return r == ERROR_SUCCESS || failRegistry(false, error, r);
}

}  // namespace

bool systemRegistryExists() { return true; }

bool registryOpen(const std::string& key, bool create, bool* created, RegistryKey& out, std::string& error) {
  HKEY handle = nullptr;
  // Read and write (0x2001F).
  const REGSAM access = KEY_READ | KEY_WRITE;
  DWORD disposition = 0;
  LONG r = create ? RegCreateKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, nullptr, 0, access, nullptr, &handle,
                                    &disposition)
                  : RegOpenKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, access, &handle);
  if (r != ERROR_SUCCESS) return failRegistry(false, error, r);
  if (created) *created = disposition == REG_CREATED_NEW_KEY;
  out.handle = handle;
  return true;
}

void registryClose(RegistryKey& key) {
  if (key.handle) RegCloseKey(hkeyOf(key));
  key.handle = nullptr;
}

int registryReadBinary(const RegistryKey& key, const std::string& name, uint8_t* data, int capacity,
                       std::string& error) {
  return readValue(key, name, REG_BINARY, data, static_cast<DWORD>(capacity), error);
}

bool registryWriteBinary(const RegistryKey& key, const std::string& name, const uint8_t* data, int length,
                         std::string& error) {
  return writeValue(key, name, REG_BINARY, data, static_cast<DWORD>(length), error);
}

bool registryReadU32(const RegistryKey& key, const std::string& name, uint32_t& value, std::string& error) {
  DWORD word = 0;
  if (readValue(key, name, REG_DWORD, reinterpret_cast<uint8_t*>(&word), sizeof word, error) != sizeof word)
    return false;
  value = word;
  return true;
}

bool registryWriteU32(const RegistryKey& key, const std::string& name, uint32_t value, std::string& error) {
  DWORD word = value;
  return writeValue(key, name, REG_DWORD, reinterpret_cast<const uint8_t*>(&word), sizeof word, error);
}

bool registryReadString(const RegistryKey& key, const std::string& name, std::string& value, std::string& error) {
  DWORD type = 0;
  DWORD size = 0;
  LONG r = RegQueryValueExW(hkeyOf(key), wide(name).c_str(), nullptr, &type, nullptr, &size);
  if (r != ERROR_SUCCESS) return failRegistry(false, error, r);
  if (type != REG_SZ) return failWith(false, error, "The value has another type.");
  // The stored text need not end with its terminator: room for one more.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  r = RegQueryValueExW(hkeyOf(key), wide(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
  if (r != ERROR_SUCCESS) return failRegistry(false, error, r);
  if (type != REG_SZ) return failWith(false, error, "The value has another type.");
  text.resize(size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  value = wideToUtf8(text.c_str());
  return true;
}

bool registryWriteString(const RegistryKey& key, const std::string& name, const std::string& value,
                         std::string& error) {
  std::wstring text = wide(value);
  return writeValue(key, name, REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)), error);
}

int registryCountValues(const RegistryKey& key, std::string& error) {
  DWORD values = 0;
  LONG r = RegQueryInfoKeyW(hkeyOf(key), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                            nullptr, nullptr, nullptr);
  if (r != ERROR_SUCCESS) return failRegistry(-1, error, r);
  return static_cast<int>(values);
}
