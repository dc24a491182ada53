#include "core/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

struct OpenKey {
  std::unique_ptr<QSettings> ini;  // null for a registry key
#ifdef _WIN32
  HKEY registry = nullptr;
#endif
};

struct SettingsState {
  std::string folder;  // empty: the user's own store
  std::map<int, OpenKey> keys;
  int nextHandle = 1;
  std::string error;
};

// The eraser map is kept from the user-interface thread and the update check
// from its own; one lock keeps the handle table and the files consistent.
SettingsState settings;
std::mutex settingsLock;

template <typename Result>
Result fail(Result result, const std::string& why) {
  settings.error = why;
  return result;
}

QString iniFolder() {
  if (!settings.folder.empty()) return QString::fromStdString(settings.folder);
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Lorikeet");
}

// "Software\Lorikeet\" is the file Software/Lorikeet.ini in the folder.
QString iniPathOf(const std::string& key) {
  QStringList parts = QString::fromStdString(key).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  if (parts.isEmpty()) return {};
  for (const QString& part : parts)
    if (part == QLatin1String(".") || part == QLatin1String("..") || part.contains(QLatin1Char('/')))
      return {};
  return iniFolder() + QLatin1Char('/') + parts.join(QLatin1Char('/')) + QStringLiteral(".ini");
}

// QSettings reads '/' and '\' in a name as groups; value names may hold both.
QString iniValueName(const std::string& name) {
  QString out;
  for (QChar c : QString::fromStdString(name)) {
    if (c == QLatin1Char('%')) out += QStringLiteral("%25");
    else if (c == QLatin1Char('/')) out += QStringLiteral("%2F");
    else if (c == QLatin1Char('\\')) out += QStringLiteral("%5C");
    else out += c;
  }
  return out;
}

int addKey(OpenKey key) {
  int handle = settings.nextHandle++;
  settings.keys.emplace(handle, std::move(key));
  return handle;
}

int openIniKey(const std::string& key, bool create, bool* created) {
  QString path = iniPathOf(key);
  if (path.isEmpty()) return fail(0, "'" + key + "' is not a key name.");
  QFileInfo info(path);
  bool made = false;
  if (!info.isFile()) {
    if (!create) return fail(0, "The key does not exist.");
    if (!QDir().mkpath(info.absolutePath()))
      return fail(0, "Cannot create the folder " + info.absolutePath().toStdString() + ".");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.commit())
      return fail(0, "Cannot create " + path.toStdString() + ": " + file.errorString().toStdString());
    made = true;
  }
  OpenKey open;
  open.ini = std::make_unique<QSettings>(path, QSettings::IniFormat);
  if (open.ini->status() != QSettings::NoError)
    return fail(0, "Cannot read " + path.toStdString() + ".");
  if (created) *created = made;
  return addKey(std::move(open));
}

bool syncIni(QSettings& ini) {
  ini.sync();
  if (ini.status() == QSettings::NoError) return true;
  return fail(false, "Cannot write " + ini.fileName().toStdString() + ".");
}

OpenKey* findKey(int key) {
  auto it = settings.keys.find(key);
  if (it == settings.keys.end()) return fail<OpenKey*>(nullptr, "The key is not open.");
  return &it->second;
}

#ifdef _WIN32
// A folder chosen for the keys replaces the registry.
bool useIni() { return !settings.folder.empty(); }

std::wstring wide(const std::string& text) { return QString::fromStdString(text).toStdWString(); }

template <typename Result>
Result failRegistry(Result result, LONG code) {
  return fail(result, "Registry error " + std::to_string(code) + ".");
}

int openRegistryKey(const std::string& key, bool create, bool* created) {
  HKEY handle = nullptr;
  // Read and write (0x2001F).
  const REGSAM access = KEY_READ | KEY_WRITE;
  DWORD disposition = 0;
  LONG r = create ? RegCreateKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, nullptr, 0, access,
                                    nullptr, &handle, &disposition)
                  : RegOpenKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, access, &handle);
  if (r != ERROR_SUCCESS) return failRegistry(0, r);
  if (created) *created = disposition == REG_CREATED_NEW_KEY;
  OpenKey open;
  open.registry = handle;
  return addKey(std::move(open));
}

int readRegistry(HKEY key, const std::string& name, DWORD wantedType, uint8_t* data, DWORD size) {
  DWORD type = 0;
  LONG r = RegQueryValueExW(key, wide(name).c_str(), nullptr, &type, data, &size);
  if (r != ERROR_SUCCESS) return failRegistry(-1, r);
  if (type != wantedType) return fail(-1, "The value has another type.");
  return static_cast<int>(size);
}

bool writeRegistry(HKEY key, const std::string& name, DWORD type, const uint8_t* data, DWORD size) {
  LONG r = RegSetValueExW(key, wide(name).c_str(), 0, type, data, size);
  return r == ERROR_SUCCESS || failRegistry(false, r);
}
#endif

int openKey(const std::string& key, bool create, bool* created) {
  std::lock_guard<std::mutex> lock(settingsLock);
  if (created) *created = false;
#ifdef _WIN32
  if (!useIni()) return openRegistryKey(key, create, created);
#endif
  return openIniKey(key, create, created);
}

}  // namespace

void setSettingsFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(settingsLock);
  settings.folder = folder;
}

std::string settingsFolder() {
  std::lock_guard<std::mutex> lock(settingsLock);
  return settings.folder;
}

int settingsOpenKey(const std::string& key) { return openKey(key, false, nullptr); }
int settingsCreateKey(const std::string& key, bool* created) { return openKey(key, true, created); }

void settingsCloseKey(int key) {
  std::lock_guard<std::mutex> lock(settingsLock);
  auto it = settings.keys.find(key);
  if (it == settings.keys.end()) return;
#ifdef _WIN32
  if (it->second.registry) RegCloseKey(it->second.registry);
#endif
  settings.keys.erase(it);
}

int settingsReadBinary(int key, const std::string& name, uint8_t* data, int capacity) {
  std::lock_guard<std::mutex> lock(settingsLock);
  OpenKey* open = findKey(key);
  if (!open) return -1;
#ifdef _WIN32
  if (!open->ini) return readRegistry(open->registry, name, REG_BINARY, data, capacity);
#endif
  QVariant value = open->ini->value(iniValueName(name));
  if (!value.isValid()) return fail(-1, "The value does not exist.");
  if (value.typeId() != QMetaType::QByteArray) return fail(-1, "The value has another type.");
  QByteArray bytes = value.toByteArray();
  if (bytes.size() > capacity) return fail(-1, "The value is longer than the buffer.");
  if (!bytes.isEmpty()) std::memcpy(data, bytes.constData(), bytes.size());
  return static_cast<int>(bytes.size());
}

bool settingsWriteBinary(int key, const std::string& name, const uint8_t* data, int length) {
  std::lock_guard<std::mutex> lock(settingsLock);
  OpenKey* open = findKey(key);
  if (!open || length < 0) return false;
#ifdef _WIN32
  if (!open->ini) return writeRegistry(open->registry, name, REG_BINARY, data, length);
#endif
  open->ini->setValue(iniValueName(name),
                      QByteArray(reinterpret_cast<const char*>(data), length));
  return syncIni(*open->ini);
}

bool settingsReadU32(int key, const std::string& name, uint32_t& value) {
  std::lock_guard<std::mutex> lock(settingsLock);
  OpenKey* open = findKey(key);
  if (!open) return false;
#ifdef _WIN32
  if (!open->ini) {
    DWORD word = 0;
    if (readRegistry(open->registry, name, REG_DWORD, reinterpret_cast<uint8_t*>(&word),
                     sizeof word) != sizeof word)
      return false;
    value = word;
    return true;
  }
#endif
  QVariant stored = open->ini->value(iniValueName(name));
  if (!stored.isValid()) return fail(false, "The value does not exist.");
  bool ok = false;
  uint number = stored.typeId() == QMetaType::QByteArray ? 0 : stored.toUInt(&ok);
  if (!ok) return fail(false, "The value has another type.");
  value = number;
  return true;
}

bool settingsWriteU32(int key, const std::string& name, uint32_t value) {
  std::lock_guard<std::mutex> lock(settingsLock);
  OpenKey* open = findKey(key);
  if (!open) return false;
#ifdef _WIN32
  if (!open->ini) {
    DWORD word = value;
    return writeRegistry(open->registry, name, REG_DWORD, reinterpret_cast<const uint8_t*>(&word),
                         sizeof word);
  }
#endif
  open->ini->setValue(iniValueName(name), static_cast<uint>(value));
  return syncIni(*open->ini);
}

bool settingsReadString(int key, const std::string& name, std::string& value) {
  std::lock_guard<std::mutex> lock(settingsLock);
  OpenKey* open = findKey(key);
  if (!open) return false;
#ifdef _WIN32
  if (!open->ini) {
    DWORD type = 0;
    DWORD size = 0;
    LONG r = RegQueryValueExW(open->registry, wide(name).c_str(), nullptr, &type, nullptr, &size);
    if (r != ERROR_SUCCESS) return failRegistry(false, r);
    if (type != REG_SZ) return fail(false, "The value has another type.");
    // The stored text need not end with its terminator: room for one more.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    r = RegQueryValueExW(open->registry, wide(name).c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(text.data()), &size);
    if (r != ERROR_SUCCESS) return failRegistry(false, r);
    if (type != REG_SZ) return fail(false, "The value has another type.");
    text.resize(size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    value = QString::fromStdWString(text).toStdString();
    return true;
  }
#endif
  QVariant stored = open->ini->value(iniValueName(name));
  if (!stored.isValid()) return fail(false, "The value does not exist.");
  if (stored.typeId() != QMetaType::QString) return fail(false, "The value has another type.");
  value = stored.toString().toStdString();
  return true;
}

bool settingsWriteString(int key, const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(settingsLock);
  OpenKey* open = findKey(key);
  if (!open) return false;
#ifdef _WIN32
  if (!open->ini) {
    std::wstring text = wide(value);
    return writeRegistry(open->registry, name, REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
#endif
  open->ini->setValue(iniValueName(name), QString::fromStdString(value));
  return syncIni(*open->ini);
}

int settingsCountValues(int key) {
  std::lock_guard<std::mutex> lock(settingsLock);
  OpenKey* open = findKey(key);
  if (!open) return -1;
#ifdef _WIN32
  if (!open->ini) {
    DWORD values = 0;
    LONG r = RegQueryInfoKeyW(open->registry, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, &values, nullptr, nullptr, nullptr, nullptr);
    if (r != ERROR_SUCCESS) return failRegistry(-1, r);
    return static_cast<int>(values);
  }
#endif
  return static_cast<int>(open->ini->allKeys().size());
}

const char* settingsError() { return settings.error.c_str(); }

void resetSettings() {
  std::lock_guard<std::mutex> lock(settingsLock);
#ifdef _WIN32
  for (auto& [handle, open] : settings.keys)
    if (open.registry) RegCloseKey(open.registry);
#endif
  settings = SettingsState{};
}
