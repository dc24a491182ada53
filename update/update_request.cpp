#include "update/update_request.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <cstring>

#include "core/log.h"

namespace {

// The system's resolver has no time-out of its own that we could choose, so
// the look-up runs in Qt's resolver threads while this thread waits for its
// answer in an event loop of its own, until the deadline at most.
bool lookUp(const QString& host, const QDeadlineTimer& deadline, QHostAddress& address) {
  if (address.setAddress(host)) return true;
  QEventLoop loop;
  QObject context;
  QHostInfo answer;
  bool answered = false;
  int id = QHostInfo::lookupHost(host, &context, [&](const QHostInfo& info) {
    answer = info;
    answered = true;
    loop.quit();
  });
  QTimer::singleShot(static_cast<int>(deadline.remainingTime()), &context, [&loop] { loop.quit(); });
  if (!answered) loop.exec();
  if (!answered) {
    QHostInfo::abortHostLookup(id);
    return false;
  }
  if (answer.error() != QHostInfo::NoError || answer.addresses().isEmpty()) return false;
  address = answer.addresses().first();
  return true;
}

}  // namespace

std::string versionRequest(const std::string& host) {
  return "GET /lorikeet/version.txt HTTP/1.1\r\n"
         "Host: " + host + "\r\n"
         "Connection: close\r\n"
         "\r\n";
}

int fetchVersionFile(const std::string& host, int port, char* buffer) {
  std::memset(buffer, 0, kUpdateBufferSize);
  QDeadlineTimer connectDeadline(kUpdateConnectLimitMs);
  QHostAddress address;
  if (!lookUp(QString::fromStdString(host), connectDeadline, address)) {
    trace("gethost fail\n");
    return -1;
  }
  QTcpSocket socket;
  socket.connectToHost(address, static_cast<quint16>(port));
  // The system refused a socket for this address's kind.
  if (socket.state() == QAbstractSocket::UnconnectedState &&
      (socket.error() == QAbstractSocket::SocketResourceError ||
       socket.error() == QAbstractSocket::UnsupportedSocketOperationError)) {
    trace("bad socket\n");
    return -1;
  }
  if (!socket.waitForConnected(static_cast<int>(connectDeadline.remainingTime()))) {
    trace("can't connect\n");
    return -1;
  }
  std::string request = versionRequest(host);
  qint64 sent = socket.write(request.data(), static_cast<qint64>(request.size()));
  if (sent != static_cast<qint64>(request.size()) || !socket.waitForBytesWritten(kUpdateSendLimitMs) ||
      socket.bytesToWrite() > 0) {
    trace("request send failed\n");
    return -1;
  }
  // One receive: what the first arrival brings is the answer; the rest of a
  // longer or slower one is never read.
  int count = -1;
  if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(kUpdateReceiveLimitMs))
    count = static_cast<int>(socket.read(buffer, kUpdateBufferSize));
  else if (socket.error() == QAbstractSocket::RemoteHostClosedError)
    count = 0;
  trace("received %d\n", count);
  buffer[kUpdateBufferSize - 1] = 0;
  socket.abort();
  return count;
}
