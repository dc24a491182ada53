#pragma once
// The one HTTP request of the update check, on the calling thread, with a
// deadline for every step.

#include <string>

constexpr int kUpdateConnectLimitMs = 5000;  // the name's look-up and the connection together
constexpr int kUpdateSendLimitMs = 2000;
constexpr int kUpdateReceiveLimitMs = 2000;
constexpr int kUpdateBufferSize = 2048;

// The request's bytes: the four lines, each ending in CR LF.
std::string versionRequest(const std::string& host);

// Asks the host for the version file and receives once into buffer (which
// holds kUpdateBufferSize bytes, zeroed here, its last byte 0 afterwards).
// Returns what the receive gave: the byte count, 0 when the host closed
// without an answer, -1 when nothing came in time. A failure before the
// receive traces its line and returns -1 without receiving.
int fetchVersionFile(const std::string& host, int port, char* buffer);
