#pragma once
// One share of a longer job: the operation reports base + scale x its own
// fraction done to the callback. Callers pass no span when they want no progress.

struct ProgressSpan {
  void (*callback)(float value) = nullptr;
  float base = 0.0f;
  float scale = 1.0f;
};

inline void reportProgress(const ProgressSpan* span, float fraction) {
  if (span && span->callback) span->callback(span->base + span->scale * fraction);
}
