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

// A question to the user waits while another question holds the screen; a
// plain call runs as soon as the GUI thread gets to it.
enum class GuiCall { Plain, Question };

// Runs call on the GUI thread and waits for it; false (the call did not run
// or did not finish) when the channel closed first or the question was
// withdrawn. On the GUI thread the call runs at once.
bool guiRun(const GuiChannel& channel, std::function<void()> call, GuiCall kind = GuiCall::Plain);

template <class T, class F>
T guiAsk(const GuiChannel& channel, F call, T fallback, GuiCall kind = GuiCall::Plain) {
  auto slot = std::make_shared<T>(fallback);
  if (!guiRun(channel, [slot, call]() mutable { *slot = call(); }, kind)) return fallback;
  return *slot;
}

// GUI thread only. While held, the workers' questions wait in their
// channels behind the question the GUI thread is asking (the close
// question); plain calls go on. Releasing shows the waiting questions.
void holdGuiQuestions(bool hold);
// The waiting questions are dropped: their workers get their fallback, the
// answer that ends what asked.
void withdrawHeldGuiQuestions();
// True while a worker's question waits behind the hold (GUI thread).
bool guiQuestionsWaiting();
