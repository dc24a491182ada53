#pragma once
// The few store messages the user must see at once, as a box owned by the
// main window. The window installs the sink; without one (tests, the command
// line) the text goes to the trace.

#include <functional>
#include <string>

using StoreMessageSink = std::function<void(const std::string& text, const std::string& caption)>;

void setStoreMessageSink(StoreMessageSink sink);
// A warning box with an OK button; returns once the user has closed it.
void storeWarning(const std::string& text, const std::string& caption);
