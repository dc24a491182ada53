/*
 * Asks an OK-only warning through the port, after checking askMessage so that an unset one leads
 * to a trace line instead.
 */
#include "store/store_message.h"

#include "core/log.h"

void storeWarning(const Port& port, const std::string& text, const std::string& caption) {
  if (!port.askMessage) {
    trace("%s: %s\n", caption.c_str(), text.c_str());
    return;
  }
  MessageRequest request;
  request.text = text;
  request.caption = caption;
  request.buttons = MessageButtons::Ok;
  request.icon = MessageIcon::Warning;
  request.purpose = Purpose::StoreWarning;
  portAsk(port, request);
}
