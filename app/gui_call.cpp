#include "app/gui_call.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// Wakes the GUI thread for a channel's queue. Calls wait in the channel's
// own queue, under its own lock, so a worker's hand-over is ordered by a lock
// that every thread checker sees; the event only says that something waits.
const QEvent::Type kCallsWaiting = static_cast<QEvent::Type>(QEvent::registerEventType());

class CallReceiver : public QObject {
 public:
  CallReceiver(QObject* owner, std::weak_ptr<GuiChannelState> channel) : QObject(owner), channel_(std::move(channel)) {}
  bool event(QEvent* event) override;

 private:
  std::weak_ptr<GuiChannelState> channel_;
};

}  // namespace

struct GuiChannelState {
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;
  QObject* receiver = nullptr;  // lives while the channel is open
  std::deque<std::function<void()>> calls;
};

namespace {

bool CallReceiver::event(QEvent* event) {
  if (event->type() != kCallsWaiting) return QObject::event(event);
  GuiChannel channel = channel_.lock();
  if (!channel) return true;
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> lock(channel->mutex);
      if (channel->closed || channel->calls.empty()) return true;
      call = std::move(channel->calls.front());
      channel->calls.pop_front();
    }
    call();
  }
}

}  // namespace

GuiChannel openGuiChannel(QObject* owner) {
  auto channel = std::make_shared<GuiChannelState>();
  channel->receiver = new CallReceiver(owner, channel);
  std::weak_ptr<GuiChannelState> weak = channel;
  // Emitted before the owner's children go: no post reaches the receiver after.
  QObject::connect(owner, &QObject::destroyed, [weak] {
    if (auto c = weak.lock()) closeGuiChannel(c);
  });
  return channel;
}

void closeGuiChannel(const GuiChannel& channel) {
  if (!channel) return;
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(channel->mutex);
    channel->closed = true;
    channel->receiver = nullptr;
    dropped.swap(channel->calls);
    channel->changed.notify_all();
  }
  // The dropped calls' captures are released here, outside the lock.
}

bool guiChannelOpen(const GuiChannel& channel) {
  if (!channel) return false;
  std::lock_guard<std::mutex> lock(channel->mutex);
  return !channel->closed;
}

bool guiPost(const GuiChannel& channel, std::function<void()> call) {
  if (!channel) return false;
  std::lock_guard<std::mutex> lock(channel->mutex);
  if (channel->closed) return false;
  bool wasEmpty = channel->calls.empty();
  channel->calls.push_back(std::move(call));
  // Under the lock: the receiver cannot go away meanwhile, since closing
  // takes the same lock first.
  if (wasEmpty) QCoreApplication::postEvent(channel->receiver, new QEvent(kCallsWaiting));
  return true;
}

bool guiRun(const GuiChannel& channel, std::function<void()> call) {
  if (!channel) return false;
  if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
    if (!guiChannelOpen(channel)) return false;
    call();
    return true;
  }
  auto done = std::make_shared<bool>(false);
  bool posted = guiPost(channel, [channel, done, call = std::move(call)] {
    call();
    std::lock_guard<std::mutex> lock(channel->mutex);
    *done = true;
    channel->changed.notify_all();
  });
  if (!posted) return false;
  std::unique_lock<std::mutex> lock(channel->mutex);
  channel->changed.wait(lock, [&] { return *done || channel->closed; });
  return *done;
}
