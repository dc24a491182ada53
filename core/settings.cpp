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

#include "core/paths.h"
#include "core/settings_registry.h"

namespace {

struct OpenKey {
  std::unique_ptr<QSettings> ini;  // null for a registry key
  RegistryKey registry;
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

// The system's registry, where it has one, unless a folder was chosen for
// the keys.
bool useRegistry() { return settings.folder.empty() && systemRegistryExists(); }

int openRegistryKey(const std::string& key, bool create, bool* created) {
  OpenKey open;
  if (!registryOpen(key, create, created, open.registry, settings.error)) return 0;
  return addKey(std::move(open));
}

int openKey(const std::string& key, bool create, bool* created) {
  std::lock_guard<std::mutex> lock(settingsLock);
  if (created) *created = false;
  if (useRegistry()) return openRegistryKey(key, create, created);
  return openIniKey(key, create, created);
}

}  // namespace

void setSettingsFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(settingsLock);
  settings.folder = folder;
}

std::string settingsFolderFromEnvironment() { return environmentText("LORIKEET_SETTINGS"); }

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
  registryClose(it->second.registry);
  settings.keys.erase(it);
}

int settingsReadBinary(int key, const std::string& name, uint8_t* data, int capacity) {
  std::lock_guard<std::mutex> lock(settingsLock);
  OpenKey* open = findKey(key);
  if (!open) return -1;
  if (!open->ini) return registryReadBinary(open->registry, name, data, capacity, settings.error);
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
  if (!open->ini) return registryWriteBinary(open->registry, name, data, length, settings.error);
  open->ini->setValue(iniValueName(name),
                      QByteArray(reinterpret_cast<const char*>(data), length));
  return syncIni(*open->ini);
}

bool settingsReadU32(int key, const std::string& name, uint32_t& value) {
  std::lock_guard<std::mutex> lock(settingsLock);
  OpenKey* open = findKey(key);
  if (!open) return false;
  if (!open->ini) return registryReadU32(open->registry, name, value, settings.error);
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
  if (!open->ini) return registryWriteU32(open->registry, name, value, settings.error);
  open->ini->setValue(iniValueName(name), static_cast<uint>(value));
  return syncIni(*open->ini);
}

bool settingsReadString(int key, const std::string& name, std::string& value) {
  std::lock_guard<std::mutex> lock(settingsLock);
  OpenKey* open = findKey(key);
  if (!open) return false;
  if (!open->ini) return registryReadString(open->registry, name, value, settings.error);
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
  if (!open->ini) return registryWriteString(open->registry, name, value, settings.error);
  open->ini->setValue(iniValueName(name), QString::fromStdString(value));
  return syncIni(*open->ini);
}

int settingsCountValues(int key) {
  std::lock_guard<std::mutex> lock(settingsLock);
  OpenKey* open = findKey(key);
  if (!open) return -1;
  if (!open->ini) return registryCountValues(open->registry, settings.error);
  return static_cast<int>(open->ini->allKeys().size());
}

const char* settingsError() { return settings.error.c_str(); }

void resetSettings() {
  std::lock_guard<std::mutex> lock(settingsLock);
  for (auto& [handle, open] : settings.keys) registryClose(open.registry);
  settings = SettingsState{};
}
