#pragma once
// Waiting in tests: always on a condition, always with a wall-clock limit,
// with the GUI thread's events handled meanwhile so a worker that posts to
// the window or waits for its answer can go on.

#include <chrono>
#include <functional>

// Generous: a loaded machine under sanitizers is slow, and a passing test
// never waits for the limit.
constexpr std::chrono::seconds kWaitLimit{60};

// Handles events until done() is true; false once the limit has passed.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit);

// The same without handling events, for threads that need no GUI.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit);
