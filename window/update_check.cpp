#include "window/update_check.h"

#include <QDesktopServices>
#include <QObject>
#include <QWidget>
#include <QString>
#include <QUrl>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "core/log.h"
#include "core/settings.h"
#include "update/update_request.h"
#include "update/version_file.h"
#include "window/dialogs.h"
#include "window/gui_call.h"

namespace {

struct UpdateCheckState {
  // The worker and the window's thread share what follows; the worker reads
  // it under the lock and the window's thread changes it only while no
  // worker runs.
  std::mutex mutex;
  std::condition_variable ended;
  bool running = false;
  std::thread worker;
  int key = 0;  // the tool's settings key; the worker closes it when it ends
  GuiChannel channel;
  QWidget* owner = nullptr;  // touched only on the GUI thread, through the channel
  std::string host;
  int port = kDefaultUpdatePort;
  UtcClock clock = nullptr;
  UrlOpener opener = nullptr;
  bool held = false;
};

UpdateCheckState check;

void closeKey() {
  int key = 0;
  {
    std::lock_guard<std::mutex> lock(check.mutex);
    key = check.key;
    check.key = 0;
  }
  if (key) settingsCloseKey(key);
}

uint32_t readValue(int key, const char* name) {
  uint32_t value = 0;
  if (!settingsReadU32(key, name, value)) return 0;
  return value;
}

// The project may move its version file; the settings say where it is now.
void readUpdateHost(int key, std::string& host, int& port) {
  if (!settingsReadString(key, "UpdateHost", host) || host.empty()) host = kDefaultUpdateHost;
  uint32_t stored = 0;
  port = settingsReadU32(key, "UpdatePort", stored) && stored >= 1 && stored <= 65535
             ? static_cast<int>(stored)
             : kDefaultUpdatePort;
}

// Only a plain web address reaches the desktop's handler: anything else in
// the file would have it start whatever program owns that scheme.
void openDownload(const std::string& address, UrlOpener opener) {
  QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("http")) return;
  (opener ? opener : &QDesktopServices::openUrl)(url);
}

}  // namespace

bool openSettingsKey() {
  {
    std::lock_guard<std::mutex> lock(check.mutex);
    if (check.key) return true;
  }
  bool created = false;
  int key = settingsCreateKey(kToolSettingsKey, &created);
  if (!key) return false;
  if (created) settingsWriteU32(key, "DisableUpdateCheck", 0);
  std::lock_guard<std::mutex> lock(check.mutex);
  check.key = key;
  return true;
}

void startUpdateCheck(QWidget* owner) {
  // One check at a time; one that ended is joined before the next.
  if (updateCheckRunning() || check.held) return;
  if (check.worker.joinable()) check.worker.join();
  if (!openSettingsKey()) return;
  int key = check.key;
  uint32_t now = hourStamp(check.clock ? check.clock() : currentUtcTime());
  uint32_t disabled = readValue(key, "DisableUpdateCheck");
  uint32_t last = readValue(key, "LastChecked");
  // Unsigned: a clock set back gives a huge difference, and the check runs.
  if (disabled != 0 || now - last < 24) {
    closeKey();
    return;
  }
  // Written before the check, so a failed check counts too.
  settingsWriteU32(key, "LastChecked", now);
  std::string host;
  int port = kDefaultUpdatePort;
  readUpdateHost(key, host, port);
  {
    std::lock_guard<std::mutex> lock(check.mutex);
    check.host = host;
    check.port = port;
    check.owner = owner;
    check.channel = owner ? openGuiChannel(owner) : nullptr;
    check.running = true;
  }
  check.worker = std::thread(updateCheckThread);
}

int updateCheckThread() {
  std::string host;
  int port = kDefaultUpdatePort;
  {
    std::lock_guard<std::mutex> lock(check.mutex);
    host = check.host;
    port = check.port;
  }
  trace("update check\n");
  char buffer[kUpdateBufferSize];
  int count = fetchVersionFile(host, port, buffer);
  if (count > 0) parseVersionFile(buffer, count);
  closeKey();
  std::lock_guard<std::mutex> lock(check.mutex);
  check.running = false;
  check.ended.notify_all();
  return 0;
}

void parseVersionFile(const char* bytes, int length) {
  VersionOffer offer;
  if (!scanVersionFile(bytes, length, offer)) return;
  trace("found v%d\n", offer.version);
  int key = 0;
  GuiChannel channel;
  QWidget* owner = nullptr;
  UrlOpener opener = nullptr;
  {
    std::lock_guard<std::mutex> lock(check.mutex);
    key = check.key;
    channel = check.channel;
    owner = check.owner;
    opener = check.opener;
  }
  int32_t seen = static_cast<int32_t>(readValue(key, "LastVersionSeen"));
  if (offer.version <= seen) return;
  // Raised before the question: a version is offered once, whatever the answer.
  settingsWriteU32(key, "LastVersionSeen", static_cast<uint32_t>(offer.version));
  if (offer.version <= APP_VERSION) return;
  // A closed channel (the window went away) answers nothing: no box, no browser.
  guiRun(channel, [owner, opener, url = offer.url] {
    MessageRequest request;
    request.text = "A software update is available. Get it now?";
    request.caption = "Lorikeet";
    request.buttons = MessageButtons::YesNo;
    request.defaultAnswer = Answer::Yes;
    if (showMessage(request, owner) == Answer::Yes) openDownload(url, opener);
  });
}

bool updateCheckRunning() {
  std::lock_guard<std::mutex> lock(check.mutex);
  return check.running;
}

bool stopUpdateCheck(std::chrono::milliseconds limit) {
  GuiChannel channel;
  {
    std::lock_guard<std::mutex> lock(check.mutex);
    channel = check.channel;
  }
  closeGuiChannel(channel);
  {
    std::unique_lock<std::mutex> lock(check.mutex);
    if (!check.ended.wait_for(lock, limit, [] { return !check.running; })) return false;
  }
  if (check.worker.joinable()) check.worker.join();
  return true;
}

void setUpdateClock(UtcClock clock) { check.clock = clock; }

void setUrlOpener(UrlOpener opener) {
  std::lock_guard<std::mutex> lock(check.mutex);
  check.opener = opener;
}

void resetUpdateCheck() {
  // A worker that outlives the limit keeps its state: it is still using it.
  if (!stopUpdateCheck()) return;
  closeKey();
  std::lock_guard<std::mutex> lock(check.mutex);
  check.channel.reset();
  check.owner = nullptr;
  check.host.clear();
  check.port = kDefaultUpdatePort;
  check.clock = nullptr;
  check.opener = nullptr;
  check.held = false;
}

void holdUpdateCheck(bool held) { check.held = held; }
