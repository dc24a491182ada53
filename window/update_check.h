#pragma once
// The once-a-day update check: a gate on the window's thread, one worker
// that asks the update host for its version file, and one question when the
// file names a version the user has not been told about yet.

#include <chrono>
#include <cstdint>

#include "update/hour_stamp.h"

class QUrl;
class QWidget;

constexpr int APP_VERSION = 19;

// Until the project publishes a host of its own, the default names a
// reserved domain that no resolver answers: no third party ever receives
// the request. "UpdateHost" and "UpdatePort" in the tool's key override it.
constexpr const char* kDefaultUpdateHost = "lorikeet.invalid";
constexpr int kDefaultUpdatePort = 80;

// Longer than the worker's own deadlines together (look-up and connection,
// send, receive), so a close that waits this long finds it ended.
constexpr std::chrono::milliseconds kUpdateCheckJoinLimit{10000};

// Opens the tool's key, creating it (with "DisableUpdateCheck" = 0) when it
// is new; true when the key is open.
bool openSettingsKey();

// The gate: starts the worker when the check is on and at least 24 stamp
// hours have passed since the last started check. The question's box
// belongs to owner, and is asked only while owner exists.
void startUpdateCheck(QWidget* owner);

// The worker's body: one request, one receive, then the version file.
int updateCheckThread();

// Acts on the version file: remembers a newer version and offers it once.
void parseVersionFile(const char* bytes, int length);

// For the owner's close: a pending question gets "No" and the worker is
// waited for until the limit; true when no worker is left.
bool stopUpdateCheck(std::chrono::milliseconds limit = kUpdateCheckJoinLimit);
bool updateCheckRunning();

// Where the gate takes the time from; null for the system clock.
using UtcClock = UtcTime (*)();
void setUpdateClock(UtcClock clock);

// What opens the download address on Yes; null for the desktop's own handler.
using UrlOpener = bool (*)(const QUrl& url);
void setUrlOpener(UrlOpener opener);

// Held, the gate neither opens the tool's key nor starts a check: for tests
// of a first start, before anything has created the key.
void holdUpdateCheck(bool held);

// Waits for a worker left running (up to the join limit) and forgets the
// key, the clock and the opener; tests call it.
void resetUpdateCheck();
