#pragma once
// How workers reach the windows: queued calls that run on the GUI thread.
// A channel belongs to one window or page; once it is closed (the page goes
// away) pending calls are dropped and blocked workers get their fallback at
// once, so closing a page never deadlocks with its worker and no call
// touches a destroyed widget.

#include <functional>
#include <memory>

class QObject;

struct GuiChannelState;
using GuiChannel = std::shared_ptr<GuiChannelState>;

// The owner lives on the GUI thread; the channel closes by itself when the
// owner is destroyed, but owners close it first where their children matter.
GuiChannel openGuiChannel(QObject* owner);
void closeGuiChannel(const GuiChannel& channel);
bool guiChannelOpen(const GuiChannel& channel);

// Queued, never blocking. False when the channel is closed.
bool guiPost(const GuiChannel& channel, std::function<void()> call);

// Runs call on the GUI thread and waits for it; false (the call did not run
// or did not finish) when the channel closed first. On the GUI thread the
// call runs at once.
bool guiRun(const GuiChannel& channel, std::function<void()> call);

template <class T, class F>
T guiAsk(const GuiChannel& channel, F call, T fallback) {
  auto slot = std::make_shared<T>(fallback);
  if (!guiRun(channel, [slot, call]() mutable { *slot = call(); })) return fallback;
  return *slot;
}
