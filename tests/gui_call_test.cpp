// Workers reaching the GUI thread: queued updates, blocking questions, and a
// page that goes away while its worker waits.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <atomic>
#include <thread>

#include "wait.h"
#include "window/gui_call.h"

namespace {

TEST(GuiCall, PostedCallsRunOnTheGuiThreadInOrder) {
  QWidget page;
  GuiChannel channel = openGuiChannel(&page);
  std::vector<int> seen;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) guiPost(channel, [&seen, i] { seen.push_back(i); });
  });
  worker.join();
  EXPECT_TRUE(pumpUntil([&] { return seen.size() == 3; })) << "the posted calls never ran";
  EXPECT_EQ(seen, std::vector<int>({0, 1, 2}));
}

TEST(GuiCall, AskBlocksForTheAnswer) {
  QWidget page;
  GuiChannel channel = openGuiChannel(&page);
  std::atomic<bool> answered{false};
  std::atomic<int> answer{0};
  std::thread worker([&] {
    answer = guiAsk<int>(channel, [] { return 42; }, -1);
    answered = true;
  });
  bool ok = pumpUntil([&] { return answered.load(); });
  // A worker still waiting would never be joined: let it go with the fallback.
  if (!ok) closeGuiChannel(channel);
  worker.join();
  EXPECT_TRUE(ok) << "the worker's question was never answered";
  EXPECT_EQ(answer, 42);
  // On the GUI thread the call runs at once.
  EXPECT_EQ(guiAsk<int>(channel, [] { return 7; }, -1), 7);
}

TEST(GuiCall, AWaitingWorkerGetsTheFallbackWhenThePageGoesAway) {
  auto* page = new QWidget;
  GuiChannel channel = openGuiChannel(page);
  std::atomic<bool> asked{false};
  std::atomic<int> answer{0};
  bool ran = false;
  std::thread worker([&] {
    asked = true;
    answer = guiAsk<int>(channel, [&ran] { ran = true; return 1; }, -1);
  });
  EXPECT_TRUE(waitUntil([&] { return asked.load(); })) << "the worker never started";
  // The GUI thread destroys the page before it handles the question; it must
  // not wait for the worker, nor run the call on the destroyed page.
  delete page;
  worker.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(answer, -1);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(guiPost(channel, [&ran] { ran = true; }));
}

}  // namespace
