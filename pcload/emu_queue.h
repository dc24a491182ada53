#pragma once
// The commands the PC Load page sends its worker: a small queue of our own.
// Every entry owns its data, so a path posted twice never reaches the
// worker half overwritten. The page only posts; the worker takes one
// command per turn.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

enum class EmuCommandKind { Open, Step, Toggle, Quit };

struct EmuCommand {
  EmuCommandKind kind = EmuCommandKind::Toggle;
  bool addSaver = false;  // Open
  bool noSave = false;    // Open: serve it without storing the game's saves
  int delta = 0;          // Step: signed side delta
  std::string path;       // Open: UTF-8
};

inline EmuCommand openCommand(std::string path, bool addSaver, bool noSave = false) {
  return EmuCommand{EmuCommandKind::Open, addSaver, noSave, 0, std::move(path)};
}
inline EmuCommand stepCommand(int delta) { return EmuCommand{EmuCommandKind::Step, false, false, delta, {}}; }
inline EmuCommand toggleCommand() { return EmuCommand{EmuCommandKind::Toggle, false, false, 0, {}}; }
inline EmuCommand quitCommand() { return EmuCommand{EmuCommandKind::Quit, false, false, 0, {}}; }

struct EmuQueue {
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<EmuCommand> commands;
};

using EmuQueueRef = std::shared_ptr<EmuQueue>;

void postEmuCommand(const EmuQueueRef& queue, EmuCommand command);
// Takes the oldest command; false when none is waiting.
bool takeEmuCommand(const EmuQueueRef& queue, EmuCommand& command);
// Waits until a command is waiting or the limit has passed; true when one is.
bool waitForEmuCommand(const EmuQueueRef& queue, std::chrono::milliseconds limit);
// True when a quit is waiting, without taking anything.
bool emuQuitPending(const EmuQueueRef& queue);
