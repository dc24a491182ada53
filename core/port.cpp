#include "core/port.h"

std::string folderKey(Purpose purpose) {
  switch (purpose) {
    case Purpose::SaveDump: return "disk read";
    case Purpose::WriteImage: return "disk write";
    case Purpose::AddImage: return "images";
    case Purpose::SaveGame: return "flash-save";
    case Purpose::SaveFlashInfo: return "flash-dump";
    case Purpose::DatFile: return "dat file";
    default: break;
  }
  return "";
}

void portTell(const Port& port, const PortEvent& event) {
  if (port.tell) port.tell(event);
}

void portLog(const Port& port, const std::string& text) { portTell(port, LogLine{text}); }

Answer portAsk(const Port& port, const MessageRequest& request) {
  return port.askMessage ? port.askMessage(request) : answerThatEnds(request.buttons);
}

int portChoose(const Port& port, const ChoiceRequest& request) {
  return port.askChoice ? port.askChoice(request) : 0;
}

FileAnswer portAskFile(const Port& port, const FileRequest& request) {
  return port.askFile ? port.askFile(request) : FileAnswer{};
}

bool portStopRequested(const Port& port) { return port.stopRequested && port.stopRequested(); }
