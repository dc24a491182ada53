#include "window/gui_call.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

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

// How a call that a worker waits for ended.
enum class CallEnd { Waiting, Ran, Withdrawn };

struct QueuedCall {
  std::function<void()> run;
  bool question = false;
  std::shared_ptr<CallEnd> end;  // set for calls a worker waits for
};

struct GuiChannelState {
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;
  QObject* receiver = nullptr;  // lives while the channel is open
  std::deque<QueuedCall> calls;
};

namespace {

// GUI thread only: the hold, and the channels with questions waiting behind it.
bool questionsHeld = false;
std::vector<std::weak_ptr<GuiChannelState>> channelsWaiting;

void noteWaiting(const GuiChannel& channel) {
  for (const auto& weak : channelsWaiting)
    if (!weak.owner_before(channel) && !channel.owner_before(weak)) return;
  channelsWaiting.push_back(channel);
}

bool CallReceiver::event(QEvent* event) {
  if (event->type() != kCallsWaiting) return QObject::event(event);
  GuiChannel channel = channel_.lock();
  if (!channel) return true;
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> lock(channel->mutex);
      if (channel->closed) return true;
      auto next = std::find_if(channel->calls.begin(), channel->calls.end(),
                               [](const QueuedCall& c) { return !(c.question && questionsHeld); });
      if (next != channel->calls.begin()) noteWaiting(channel);
      if (next == channel->calls.end()) return true;
      call = std::move(next->run);
      channel->calls.erase(next);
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
  std::deque<QueuedCall> dropped;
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

namespace {

bool post(const GuiChannel& channel, QueuedCall call) {
  if (!channel) return false;
  std::lock_guard<std::mutex> lock(channel->mutex);
  if (channel->closed) return false;
  // A question held back leaves the queue not empty: every call wakes the
  // receiver, which skips the held ones.
  channel->calls.push_back(std::move(call));
  // Under the lock: the receiver cannot go away meanwhile, since closing
  // takes the same lock first.
  QCoreApplication::postEvent(channel->receiver, new QEvent(kCallsWaiting));
  return true;
}

void wake(const GuiChannel& channel) {
  std::lock_guard<std::mutex> lock(channel->mutex);
  if (!channel->closed) QCoreApplication::postEvent(channel->receiver, new QEvent(kCallsWaiting));
}

}  // namespace

bool guiPost(const GuiChannel& channel, std::function<void()> call) {
  return post(channel, QueuedCall{std::move(call), false, nullptr});
}

bool guiRun(const GuiChannel& channel, std::function<void()> call, GuiCall kind) {
  if (!channel) return false;
  if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
    if (!guiChannelOpen(channel)) return false;
    call();
    return true;
  }
  auto end = std::make_shared<CallEnd>(CallEnd::Waiting);
  auto run = [channel, end, call = std::move(call)] {
    call();
    std::lock_guard<std::mutex> lock(channel->mutex);
    *end = CallEnd::Ran;
    channel->changed.notify_all();
  };
  if (!post(channel, QueuedCall{std::move(run), kind == GuiCall::Question, end})) return false;
  std::unique_lock<std::mutex> lock(channel->mutex);
  // The GUI thread runs the call, withdraws it or closes the channel: each
  // of them ends this wait.
  channel->changed.wait(lock, [&] { return *end != CallEnd::Waiting || channel->closed; });
  return *end == CallEnd::Ran;
}

void holdGuiQuestions(bool hold) {
  questionsHeld = hold;
  if (hold) return;
  std::vector<std::weak_ptr<GuiChannelState>> waiting;
  waiting.swap(channelsWaiting);
  for (const auto& weak : waiting)
    if (GuiChannel channel = weak.lock()) wake(channel);
}

bool guiQuestionsWaiting() {
  for (const auto& weak : channelsWaiting) {
    GuiChannel channel = weak.lock();
    if (!channel) continue;
    std::lock_guard<std::mutex> lock(channel->mutex);
    for (const QueuedCall& call : channel->calls)
      if (call.question) return true;
  }
  return false;
}

void withdrawHeldGuiQuestions() {
  std::vector<std::weak_ptr<GuiChannelState>> waiting;
  waiting.swap(channelsWaiting);
  for (const auto& weak : waiting) {
    GuiChannel channel = weak.lock();
    if (!channel) continue;
    std::deque<QueuedCall> withdrawn;
    {
      std::lock_guard<std::mutex> lock(channel->mutex);
      for (auto it = channel->calls.begin(); it != channel->calls.end();) {
        if (!it->question) {
          ++it;
          continue;
        }
        if (it->end) *it->end = CallEnd::Withdrawn;
        withdrawn.push_back(std::move(*it));
        it = channel->calls.erase(it);
      }
      channel->changed.notify_all();
    }
    // The withdrawn calls' captures are released here, outside the lock.
  }
}
