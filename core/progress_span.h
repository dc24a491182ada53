#pragma once
// One share of a longer job: the operation reports base + scale x its own
// fraction done to the callback. Callers pass no span when they want no progress.

#include <functional>

struct ProgressSpan {
  // May carry what it reports to (a port, by value).
  std::function<void(float value)> callback;
  float base = 0.0f;
  float scale = 1.0f;
};

inline void reportProgress(const ProgressSpan* span, float fraction) {
  if (span && span->callback) span->callback(span->base + span->scale * fraction);
}
