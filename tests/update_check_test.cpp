// The once-a-day update check against a version host on this machine: the
// gate, the request, the single receive, the version file and the question.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "device/connection.h"
#include "side_builder.h"
#include "update/update_request.h"
#include "update/version_file.h"
#include "wait.h"
#include "window/dialogs.h"
#include "window/main_window.h"
#include "window/update_check.h"

namespace {

// What the worker traced, read on the test's thread.
std::mutex tracedMutex;
// Shared by two threads: the worker appends through keepTrace() while the test reads through
// tracedText() or empties it with clearTrace(). All three hold tracedMutex, and a new use of this
// string has to do the same.
std::string traced;
void keepTrace(const char* text) {
  std::lock_guard<std::mutex> lock(tracedMutex);
  traced += text;
}
// Returns a copy made under the lock; a reference would be read after the lock is released, while
// the worker may be appending.
std::string tracedText() {
  std::lock_guard<std::mutex> lock(tracedMutex);
  return traced;
}

// The time the check sees. It has no lock, so a test may change it only while no check is running,
// as the tests below do.
UtcTime now;
UtcTime testClock() { return now; }

// Filled on the GUI thread, where the question is asked, so these need no lock. The two lists grow
// together: askedOwners[i] belongs to asked[i].
std::vector<MessageRequest> asked;
std::vector<QWidget*> askedOwners;
Answer answer = Answer::No;
Answer scriptedMessage(const MessageRequest& request, QWidget* owner) {
  asked.push_back(request);
  askedOwners.push_back(owner);
  return answer;
}
const DialogScript script{scriptedMessage, nullptr, nullptr};

std::vector<QUrl> opened;
// Reports success as if a browser had opened, so no test starts a real one.
bool recordUrl(const QUrl& url) {
  opened.push_back(url);
  return true;
}

// The update host: takes one request and answers it the way a row says.
struct VersionHost {
  QTcpServer server;
  // Grows over all connections until a test clears it. Once it holds a whole request, a later
  // connection is answered at its first bytes.
  std::string request;
  int connections = 0;
  std::string reply;    // sent once the request is whole
  std::string later;    // when set, sent a second after the reply, then the connection closes
  bool silent = false;  // takes the request and never answers

  bool listen(const QHostAddress& address = QHostAddress::LocalHost) {
    // Port 0 lets the system pick a free one, which port() then gives; this keeps tests from
    // colliding on a fixed number.
    if (!server.listen(address, 0)) return false;
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      // One signal can stand for several waiting connections, so the queue is emptied each time.
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        ++connections;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          request += socket->readAll().toStdString();
          // A request may arrive in pieces, and the empty line marks its end. Answering earlier
          // could close the connection before the request is whole.
          if (silent || request.find("\r\n\r\n") == std::string::npos) return;
          socket->write(reply.data(), static_cast<qint64>(reply.size()));
          if (later.empty()) {
            // The close waits until the written bytes have been sent, so the reply is not cut.
            // With an empty reply the client sees a connection that closes without a byte.
            socket->disconnectFromHost();
            return;
          }
          // The text is copied into the timer's function, so a test may change later meanwhile.
          // With the socket as context, the timer does nothing once the socket is gone.
          QTimer::singleShot(1000, socket, [socket, more = later] {
            socket->write(more.data(), static_cast<qint64>(more.size()));
            socket->disconnectFromHost();
          });
        });
      }
    });
    return true;
  }
  int port() const { return server.serverPort(); }
};

// A host on a thread of its own, answering without the test's events: the
// test can hold the GUI thread's events back while the worker goes on.
struct HostOnItsOwn {
  // 0 until the thread listens, then the port, or -1 when listening failed. It is atomic because
  // the test polls it from its own thread.
  std::atomic<int> port{0};
  std::thread thread;
  void start(const std::string& reply) {
    // The server and its socket are created and used on this thread, and the waitFor calls do the
    // work of an event loop. The reply is captured by value because the caller's string may be
    // gone before it is sent.
    thread = std::thread([this, reply] {
      constexpr int kLimitMs = 20000;
      QTcpServer server;
      if (!server.listen(QHostAddress::LocalHost, 0)) {
        port = -1;
        return;
      }
      port = server.serverPort();
      if (!server.waitForNewConnection(kLimitMs)) return;
      QTcpSocket* socket = server.nextPendingConnection();
      std::string request;
      // Stops at the empty line that ends the request, or when nothing more comes within the
      // limit, so the thread cannot hang here.
      while (request.find("\r\n\r\n") == std::string::npos && socket->waitForReadyRead(kLimitMs))
        request += socket->readAll().toStdString();
      socket->write(reply.data(), static_cast<qint64>(reply.size()));
      socket->waitForBytesWritten(kLimitMs);
      socket->disconnectFromHost();
      // The close may already be complete, and Qt does not allow waiting for a disconnect on an
      // unconnected socket.
      if (socket->state() != QAbstractSocket::UnconnectedState) socket->waitForDisconnected(kLimitMs);
    });
  }
  ~HostOnItsOwn() {
    // Destroying a thread that is still joinable would end the program. The waits in the thread
    // all have a limit, so this join ends too, even if no client came.
    if (thread.joinable()) thread.join();
  }
};

const char* const kEnd = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";

// Puts the headers and their empty line before the body. The scan gets this whole text, headers
// included, just as it comes from the connection.
std::string versionFile(const std::string& body) { return kEnd + body; }

uint32_t stampOf(int year, int month, int day, int hour) { return hourStamp(UtcTime{year, month, day, hour}); }

// Runs each test on a settings folder of its own, with the clock, the message box, the link opener
// and the trace replaced by the recorders above. A test stores settings, runs one check or more
// and then reads the settings, the trace and the recorded questions.
class UpdateCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    // Kept so that TearDown() can put it back; the settings folder is shared by all tests of the
    // program.
    previousFolder = settingsFolder();
    folder = freshFolder(std::string("update-") + testing::UnitTest::GetInstance()->current_test_info()->name());
    resetSettings();
    setSettingsFolder(folder);
    resetUpdateCheck();
    setUpdateClock(testClock);
    setUrlOpener(recordUrl);
    setDialogScript(&script);
    setTraceTap(keepTrace);
    now = UtcTime{2026, 3, 11, 10};
    asked.clear();
    askedOwners.clear();
    opened.clear();
    answer = Answer::No;
    clearTrace();
  }
  void TearDown() override {
    // Closing the window also ends its check, so this comes before the test for a worker left
    // running. That test uses EXPECT, so the clean-up below it still happens.
    if (mainWindow()) closeMainWindow();
    connection->info.firmwareVersion = 0;
    EXPECT_FALSE(updateCheckRunning()) << "an update check outlived its test";
    resetUpdateCheck();
    setDialogScript(nullptr);
    resetLog();
    resetSettings();
    setSettingsFolder(previousFolder);
    std::filesystem::remove_all(folder);
  }

  void clearTrace() {
    std::lock_guard<std::mutex> lock(tracedMutex);
    traced.clear();
  }

  // Starts over with an empty store; with a key, the check switched on and
  // pointed at the host.
  void freshSettings(bool withKey, const std::string& host, int port) {
    resetSettings();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    setSettingsFolder(folder);
    // Leaves the store without a key, so the host and port arguments go unused. With a key,
    // DisableUpdateCheck is still not written: a missing switch counts as switched on.
    if (!withKey) return;
    int key = settingsCreateKey(kToolSettingsKey);
    ASSERT_NE(key, 0);
    ASSERT_TRUE(settingsWriteString(key, "UpdateHost", host));
    ASSERT_TRUE(settingsWriteU32(key, "UpdatePort", static_cast<uint32_t>(port)));
    settingsCloseKey(key);
  }

  void put(const char* name, uint32_t value) {
    // Also opens a key that exists and keeps its values; the tests rely on this when they add to
    // what freshSettings() stored.
    int key = settingsCreateKey(kToolSettingsKey);
    ASSERT_NE(key, 0);
    EXPECT_TRUE(settingsWriteU32(key, name, value));
    settingsCloseKey(key);
  }

  // Gives nullopt both when the key is missing and when the key has no such value.
  std::optional<uint32_t> value(const char* name) {
    int key = settingsOpenKey(kToolSettingsKey);
    if (!key) return std::nullopt;
    uint32_t v = 0;
    bool found = settingsReadU32(key, name, v);
    settingsCloseKey(key);
    return found ? std::optional<uint32_t>(v) : std::nullopt;
  }

  // The gate, then the worker to its end, with the GUI thread's events
  // (the host, the question) handled meanwhile.
  void runCheck(QWidget* owner) {
    startUpdateCheck(owner);
    EXPECT_TRUE(pumpUntil([] { return !updateCheckRunning(); })) << "the check never ended";
    // The worker has ended by now, so stopping it must succeed with no time to wait.
    EXPECT_TRUE(stopUpdateCheck(std::chrono::milliseconds(0)));
  }

  std::string folder;
  std::string previousFolder;
  // No gadget: the window is made on what the test says the gadget runs.
  ConnectionRef connection = std::make_shared<Connection>();
};

TEST_F(UpdateCheckTest, TheGateChecksOnceEveryTwentyFourStampHours) {
  // The stamp is stored: its formula is a format of the settings.
  EXPECT_EQ(stampOf(2026, 3, 11, 10), ((2026u * 12 + 2) * 31 + 11) * 24 + 10);
  // The stamp counts 31 days for every month. From the last hour of a 30-day month to the first
  // hour of the next it therefore jumps by 25 instead of 1, which is why the row over a month's
  // end checks after one real hour.
  EXPECT_EQ(stampOf(2026, 5, 1, 0) - stampOf(2026, 4, 30, 23), 25u);

  // The edge lies between 23 and 24 stamp hours. A stored stamp later than the clock does not
  // block the check, so setting the clock back cannot switch it off for long.
  struct Row {
    const char* name;
    bool withKey;
    std::optional<uint32_t> disabled;
    std::optional<uint32_t> lastChecked;
    UtcTime at;
    bool checks;
  } rows[] = {
      {"switched off", true, 1, std::nullopt, {2026, 3, 11, 10}, false},
      {"23 stamp hours", true, 0, stampOf(2026, 3, 10, 10), {2026, 3, 11, 9}, false},
      {"24 stamp hours", true, 0, stampOf(2026, 3, 10, 10), {2026, 3, 11, 10}, true},
      {"clock set back", true, 0, stampOf(2026, 3, 11, 10), {2026, 3, 10, 10}, true},
      {"one hour over a month's end", true, 0, stampOf(2026, 4, 30, 23), {2026, 5, 1, 0}, true},
      {"a key without the switch", true, std::nullopt, std::nullopt, {2026, 3, 11, 10}, true},
  };
  VersionHost host;
  // An answer without a version file: the check runs to its end and finds nothing to offer, so the
  // trace stops after the received line.
  host.reply = "HTTP/1.1 404 Not Found\r\n\r\n";
  ASSERT_TRUE(host.listen());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshSettings(row.withKey, "127.0.0.1", host.port());
    if (row.disabled) put("DisableUpdateCheck", *row.disabled);
    if (row.lastChecked) put("LastChecked", *row.lastChecked);
    now = row.at;
    host.connections = 0;
    clearTrace();
    QWidget owner;
    runCheck(&owner);
    EXPECT_EQ(host.connections, row.checks ? 1 : 0);
    // A check stores the current stamp; a check held back by the gate leaves the stored value, or
    // its absence, as it was.
    EXPECT_EQ(value("LastChecked"), row.checks ? hourStamp(row.at) : row.lastChecked);
    EXPECT_EQ(value("DisableUpdateCheck"), row.disabled);  // an existing key gets no switch
    EXPECT_EQ(tracedText(), row.checks ? "update check\nreceived " + std::to_string(host.reply.size()) + "\n" : "");
    EXPECT_TRUE(asked.empty());
  }
}

TEST_F(UpdateCheckTest, ANewKeyGetsTheSwitchAndTheCheckGoesToTheDefaultHost) {
  // With no key stored, the check has to create it, write the switch as 0 and fall back on
  // kDefaultUpdateHost.
  freshSettings(false, "", 0);
  QWidget owner;
  runCheck(&owner);
  EXPECT_EQ(value("DisableUpdateCheck"), 0u);
  EXPECT_EQ(value("LastChecked"), hourStamp(now));
  // The reserved name answers nobody, within the connection's deadline.
  EXPECT_EQ(tracedText(), "update check\ngethost fail\n");
  EXPECT_STREQ(kDefaultUpdateHost, "lorikeet.invalid");
}

TEST_F(UpdateCheckTest, ANewerVersionIsRememberedAndOfferedOnce) {
  const std::string url = "http://lorikeet.invalid/download";
  auto offer = [&](int version) {
    return versionFile("lorikeet\nver " + std::to_string(version) + "\nurl " + url + "\neof\n");
  };
  // A question needs a version above both the tool's own 19 and the last one seen. A complete file
  // raises LastVersionSeen whatever the answer, but does not lower it: 22 stays when 21 is
  // offered. An incomplete file changes nothing. The stored 0xFFFFFFFF is read as -1, so 21 counts
  // as newer.
  struct Row {
    const char* name;
    std::string reply;
    std::optional<uint32_t> seenBefore;
    Answer answer;
    std::optional<uint32_t> seenAfter;
    bool asks;
    bool opens;
  } rows[] = {
      {"20 already seen", offer(20), 20, Answer::Yes, 20, false, false},
      {"the tool's own version", offer(19), std::nullopt, Answer::Yes, 19, false, false},
      {"21 answered No", offer(21), 20, Answer::No, 21, true, false},
      {"21 answered Yes", offer(21), std::nullopt, Answer::Yes, 21, true, true},
      {"seen is signed", offer(21), 0xFFFFFFFFu, Answer::No, 21, true, false},
      {"a newer version seen", offer(21), 22, Answer::Yes, 22, false, false},
      {"no eof", versionFile("lorikeet\nver 21\nurl " + url + "\n"), 7, Answer::Yes, 7, false, false},
      {"keys before the product", versionFile("ver 21\nurl " + url + "\neof\nlorikeet\n"), 7, Answer::Yes, 7,
       false, false},
      {"a five-letter scheme", versionFile("lorikeet\nver 21\nurl https://lorikeet.invalid/\neof\n"),
       std::nullopt, Answer::Yes, std::nullopt, false, false},
  };
  VersionHost host;
  ASSERT_TRUE(host.listen());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshSettings(true, "127.0.0.1", host.port());
    if (row.seenBefore) put("LastVersionSeen", *row.seenBefore);
    host.reply = row.reply;
    // Without this, the request of the row before would already contain the empty line, and the
    // host would answer before the new request is whole.
    host.request.clear();
    answer = row.answer;
    asked.clear();
    askedOwners.clear();
    opened.clear();
    QWidget owner;
    runCheck(&owner);
    EXPECT_EQ(value("LastVersionSeen"), row.seenAfter);
    // Fatal on a wrong count, since asked[0] is read next.
    ASSERT_EQ(asked.size(), row.asks ? 1u : 0u);
    if (row.asks) {
      EXPECT_EQ(asked[0].text, "A software update is available. Get it now?");
      EXPECT_EQ(asked[0].caption, "Lorikeet");
      EXPECT_EQ(asked[0].buttons, MessageButtons::YesNo);
      EXPECT_EQ(askedOwners[0], &owner);
    }
    ASSERT_EQ(opened.size(), row.opens ? 1u : 0u);
    if (row.opens) {
      EXPECT_EQ(opened[0], QUrl(QString::fromStdString(url)));
    }
  }

  // Answered No: the next day's check finds the same version and asks nothing.
  freshSettings(true, "127.0.0.1", host.port());
  host.reply = offer(21);
  answer = Answer::No;
  asked.clear();
  askedOwners.clear();
  QWidget owner;
  runCheck(&owner);
  EXPECT_EQ(asked.size(), 1u);
  // One day is 24 stamp hours, just enough for the gate to let the second check through.
  now.day += 1;
  clearTrace();
  runCheck(&owner);
  // The version is found and traced again; LastVersionSeen, now 21, is what holds the question
  // back.
  EXPECT_EQ(tracedText(), "update check\nreceived " + std::to_string(offer(21).size()) + "\nfound v21\n");
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(value("LastVersionSeen"), 21u);
}

TEST_F(UpdateCheckTest, TheVersionFileRules) {
  const std::string tail = "\nurl http://a.invalid/x\neof\n";
  // 7 characters of scheme and 56 letters make 63, the longest address the scan takes; one more
  // letter makes the file incomplete.
  std::string url63 = "http://" + std::string(56, 'a');
  // Numbers follow their prefix: 0x15 and 025 both give 21. Where a row's text holds a zero byte,
  // its length of 42 is given, or the string would end at that byte. Some literals are split
  // before "eof" because its e would be read as part of the hexadecimal escape.
  struct Row {
    const char* name;
    std::string text;
    bool complete;
    int version;
    std::string url;
  } rows[] = {
      {"status line and headers", versionFile("lorikeet\nver 21" + tail), true, 21, "http://a.invalid/x"},
      {"keys are case-sensitive", "Lorikeet\nver 21" + tail, false, 0, ""},
      {"ver case", "lorikeet\nVER 21" + tail, false, 0, ""},
      {"hexadecimal", "lorikeet\nver 0x15" + tail, true, 21, "http://a.invalid/x"},
      {"octal", "lorikeet\nver 025" + tail, true, 21, "http://a.invalid/x"},
      {"negative", "lorikeet\nver -3" + tail, true, -3, "http://a.invalid/x"},
      {"digits then text", "lorikeet\nver 21beta" + tail, true, 21, "http://a.invalid/x"},
      {"not a number", "lorikeet\nver beta" + tail, false, 0, ""},
      {"the last ver counts", "lorikeet\nver 20\nver 22" + tail, true, 22, "http://a.invalid/x"},
      {"scheme in capitals", "lorikeet\nver 21\nurl HTTP://A.invalid/\neof", true, 21, "HTTP://A.invalid/"},
      {"another scheme", "lorikeet\nver 21\nurl ftp://a.invalid/\neof", false, 0, ""},
      {"no colon", "lorikeet\nver 21\nurl httpx//a.invalid/\neof", false, 0, ""},
      {"a later good url", "lorikeet\nver 21\nurl ftp:x\nurl http://b.invalid/\neof", true, 21, "http://b.invalid/"},
      {"63 characters", "lorikeet\nver 21\nurl " + url63 + "\neof", true, 21, url63},
      {"64 characters", "lorikeet\nver 21\nurl " + url63 + "b\neof", false, 0, ""},
      {"eof before the product ends nothing", "eof\nlorikeet\nver 21" + tail, true, 21, "http://a.invalid/x"},
      {"eof ends the scan", "lorikeet\nver 21\neof\nurl http://a.invalid/x\neof\n", false, 0, ""},
      {"one token takes the next line's", "lorikeet\nver\n21\nurl\nhttp://a.invalid/x\neof", true, 21,
       "http://a.invalid/x"},
      {"only a line's start counts", "lorikeet\nx ver 21\nver 21 url http://a.invalid/y" + tail, true, 21,
       "http://a.invalid/x"},
      {"top-bit bytes end lines", "lorikeet \x80ver 21 \xFFurl http://a.invalid/x \xC3" "eof", true, 21,
       "http://a.invalid/x"},
      {"control bytes end lines", "lorikeet \x01ver 21 \x1Furl http://a.invalid/x \x7F\x02" "eof", true, 21,
       "http://a.invalid/x"},
      {"a zero byte ends a line only", std::string("lorikeet\nver 21\0url http://a.invalid/x\neof", 42), true,
       21, "http://a.invalid/x"},
      {"empty", "", false, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VersionOffer offer;
    // A value no row expects, so a scan that fails but still writes its result is noticed.
    offer.version = -99;
    bool complete = scanVersionFile(row.text.data(), static_cast<int>(row.text.size()), offer);
    EXPECT_EQ(complete, row.complete);
    if (!row.complete) {
      EXPECT_EQ(offer.version, -99);  // nothing taken from an incomplete file
      continue;
    }
    EXPECT_EQ(offer.version, row.version);
    EXPECT_EQ(offer.url, row.url);
  }
  // The length bounds the scan.
  std::string text = "lorikeet\nver 21" + tail;
  VersionOffer offer;
  // Two bytes less cut the final newline and the f of "eof", so the scan must not find the end
  // although the full text lies in memory.
  EXPECT_FALSE(scanVersionFile(text.data(), static_cast<int>(text.size()) - 2, offer));
}

TEST_F(UpdateCheckTest, TheRequestAndTheSingleReceive) {
  VersionHost host;
  // The name "localhost" may resolve to an IPv4 or an IPv6 address, so the host listens on all of
  // them.
  ASSERT_TRUE(host.listen(QHostAddress::Any));
  freshSettings(true, "localhost", host.port());
  host.reply = "HTTP/1.1 404 Not Found\r\n\r\n";
  QWidget owner;
  runCheck(&owner);
  EXPECT_EQ(host.request,
            "GET /lorikeet/version.txt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(versionRequest("localhost"), host.request);

  // Longer than the buffer: its last byte is zeroed, so a key that ends
  // there is cut, and nothing after it is read.
  std::string head = versionFile("lorikeet\nver 21\nurl http://a.invalid/\n");
  struct Row {
    const char* name;
    int eofAt;  // where "eof" starts
    bool asks;
  } rows[] = {{"eof ends before the last byte", 2044, true},
              {"eof's last letter is the last byte", 2045, false},
              {"eof after the buffer", 2600, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshSettings(true, "127.0.0.1", host.port());
    // The filler and the line break before "eof" place its first letter exactly at eofAt, and line
    // breaks fill the rest up to 3000 bytes. At 2044 the word ends at byte 2046, just before the
    // zeroed byte 2047; at 2045 its f is that byte.
    std::string reply = head + std::string(row.eofAt - head.size() - 1, 'x') + "\neof" +
                        std::string(3000 - row.eofAt - 3, '\n');
    ASSERT_EQ(reply.size(), 3000u);
    host.reply = reply;
    asked.clear();
    askedOwners.clear();
    clearTrace();
    runCheck(&owner);
    std::string expected = "update check\nreceived 2048\n";
    if (row.asks) expected += "found v21\n";
    EXPECT_EQ(tracedText(), expected);
    EXPECT_EQ(asked.size(), row.asks ? 1u : 0u);
  }

  // In two pieces, the second a second after the first: the worker waits in
  // its receive when the first arrives and takes it at once, well before the
  // second; a worker that received again would still be waiting for it.
  freshSettings(true, "127.0.0.1", host.port());
  // Has the version but neither address nor "eof". If the second piece were received as well, the
  // file would be complete and the question asked.
  std::string first = versionFile("lorikeet\nver 21\n");
  host.reply = first;
  host.later = "url http://a.invalid/\neof\n";
  asked.clear();
  askedOwners.clear();
  clearTrace();
  runCheck(&owner);
  EXPECT_EQ(tracedText(), "update check\nreceived " + std::to_string(first.size()) + "\n");
  EXPECT_TRUE(asked.empty());
  // Although "ver 21" arrived, a version from an incomplete file is not remembered.
  EXPECT_EQ(value("LastVersionSeen"), std::nullopt);
}

TEST_F(UpdateCheckTest, NetworkFailuresEndTheCheckQuietly) {
  VersionHost closing;  // closes without a word
  closing.reply = "";
  ASSERT_TRUE(closing.listen());
  VersionHost silent;  // takes the request, never answers
  silent.silent = true;
  ASSERT_TRUE(silent.listen());
  int unused = 0;
  {
    // Listens just long enough to learn a free port. The server closes at the end of this block,
    // so a connection to that port is refused.
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
    unused = gone.serverPort();
  }
  // The trace tells the failures apart: 0 bytes received means the host closed the connection, -1
  // that the receive itself failed, here by its time-out.
  struct Row {
    const char* name;
    std::string host;
    int port;
    std::string trace;
  } rows[] = {
      {"no such host", "no-such-host.invalid", 80, "update check\ngethost fail\n"},
      {"nobody listens", "127.0.0.1", unused, "update check\ncan't connect\n"},
      {"closed without an answer", "127.0.0.1", closing.port(), "update check\nreceived 0\n"},
      {"never answers", "127.0.0.1", silent.port(), "update check\nreceived -1\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    freshSettings(true, row.host, row.port);
    clearTrace();
    QWidget owner;
    runCheck(&owner);
    EXPECT_EQ(tracedText(), row.trace);
    EXPECT_EQ(value("LastChecked"), hourStamp(now));  // a failed check counts too
    EXPECT_TRUE(asked.empty());
  }
  // The whole request arrived, so the -1 came from waiting for the answer and not from the
  // sending.
  EXPECT_EQ(silent.request, versionRequest("127.0.0.1"));
}

TEST_F(UpdateCheckTest, TheWindowStartsTheCheckAndItsCloseEndsIt) {
  // The firmware gate lets the window be made: the gadget runs the tool's own.
  connection->info.firmwareVersion = kToolFirmwareVersion;
  // A host that never answers: the close waits for the receive's time-out at
  // most, not for the join's limit.
  VersionHost silent;
  silent.silent = true;
  ASSERT_TRUE(silent.listen());
  freshSettings(true, "127.0.0.1", silent.port());
  ASSERT_TRUE(createMainWindow(connection));
  EXPECT_TRUE(updateCheckRunning());
  // Handles events so that the host can take the request. Once it is whole, the worker has nothing
  // left but its receive, which is where the close is meant to find it.
  EXPECT_TRUE(pumpUntil([&] { return silent.request == versionRequest("127.0.0.1"); }));
  QElapsedTimer closing;
  closing.start();
  closeMainWindow();
  // Staying below the join's limit shows that the worker ended by itself and was not given up on.
  EXPECT_LT(closing.elapsed(), kUpdateCheckJoinLimit.count());
  EXPECT_FALSE(updateCheckRunning());
  EXPECT_EQ(tracedText(), "update check\nreceived -1\n");

  // The window closes while the question waits for the GUI thread: it is
  // answered "No" without a box, and the version still counts as seen.
  HostOnItsOwn offering;
  offering.start(versionFile("lorikeet\nver 21\nurl http://a.invalid/\neof\n"));
  // The port is set from the host's thread; a value of -1 also ends this wait and fails the next
  // line.
  ASSERT_TRUE(waitUntil([&] { return offering.port != 0; }));
  ASSERT_GT(offering.port, 0);
  freshSettings(true, "127.0.0.1", offering.port);
  // With Yes scripted, a question that did get through would also open the address, so the empty
  // lists below prove that the "No" came from the close.
  answer = Answer::Yes;
  clearTrace();
  ASSERT_TRUE(createMainWindow(connection));
  // No events are handled here: the question cannot have been shown.
  EXPECT_TRUE(waitUntil([] { return tracedText().find("found v21\n") != std::string::npos; }));
  closing.restart();
  closeMainWindow();
  EXPECT_LT(closing.elapsed(), kUpdateCheckJoinLimit.count());
  EXPECT_FALSE(updateCheckRunning());
  // Delivers whatever is still queued for the GUI thread, so a question left over from the closed
  // window would show up in asked now.
  QCoreApplication::processEvents();
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(value("LastVersionSeen"), 21u);
}

}  // namespace
