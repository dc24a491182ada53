#include "app/gui_call.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <condition_variable>
#include <mutex>

struct GuiChannelState {
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;
  QPointer<QObject> owner;
};

GuiChannel openGuiChannel(QObject* owner) {
  auto channel = std::make_shared<GuiChannelState>();
  channel->owner = owner;
  std::weak_ptr<GuiChannelState> weak = channel;
  QObject::connect(owner, &QObject::destroyed, [weak] {
    if (auto c = weak.lock()) closeGuiChannel(c);
  });
  return channel;
}

void closeGuiChannel(const GuiChannel& channel) {
  if (!channel) return;
  std::lock_guard<std::mutex> lock(channel->mutex);
  channel->closed = true;
  channel->changed.notify_all();
}

bool guiChannelOpen(const GuiChannel& channel) {
  if (!channel) return false;
  std::lock_guard<std::mutex> lock(channel->mutex);
  return !channel->closed;
}

bool guiPost(const GuiChannel& channel, std::function<void()> call) {
  if (!channel) return false;
  std::lock_guard<std::mutex> lock(channel->mutex);
  if (channel->closed || !channel->owner) return false;
  // Qt drops the call with its receiver if the owner is deleted first.
  QMetaObject::invokeMethod(
      channel->owner.data(),
      [channel, call = std::move(call)] {
        if (guiChannelOpen(channel)) call();
      },
      Qt::QueuedConnection);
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
