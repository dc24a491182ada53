#include "store/store_message.h"

#include <mutex>

#include "core/log.h"

namespace {
std::mutex sinkMutex;
StoreMessageSink messageSink;
}  // namespace

void setStoreMessageSink(StoreMessageSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  messageSink = std::move(sink);
}

void storeWarning(const std::string& text, const std::string& caption) {
  StoreMessageSink sink;
  {
    std::lock_guard<std::mutex> lock(sinkMutex);
    sink = messageSink;
  }
  if (sink) {
    sink(text, caption);
  } else {
    trace("%s: %s\n", caption.c_str(), text.c_str());
  }
}
