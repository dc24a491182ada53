#include "pcload/emu_queue.h"

#include <algorithm>

void postEmuCommand(const EmuQueueRef& queue, EmuCommand command) {
  if (!queue) return;
  {
    std::lock_guard<std::mutex> guard(queue->lock);
    queue->commands.push_back(std::move(command));
  }
  queue->arrived.notify_all();
}

bool takeEmuCommand(const EmuQueueRef& queue, EmuCommand& command) {
  std::lock_guard<std::mutex> guard(queue->lock);
  if (queue->commands.empty()) return false;
  command = std::move(queue->commands.front());
  queue->commands.pop_front();
  return true;
}

bool waitForEmuCommand(const EmuQueueRef& queue, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(queue->lock);
  return queue->arrived.wait_for(guard, limit, [&] { return !queue->commands.empty(); });
}

bool emuQuitPending(const EmuQueueRef& queue) {
  std::lock_guard<std::mutex> guard(queue->lock);
  return std::any_of(queue->commands.begin(), queue->commands.end(),
                     [](const EmuCommand& c) { return c.kind == EmuCommandKind::Quit; });
}
