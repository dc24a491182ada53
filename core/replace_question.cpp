#include "core/replace_question.h"
#include "core/paths.h"

#include <filesystem>

namespace {

MessageRequest replaceQuestion() {
  MessageRequest question;
  question.text = "File already exists.  Overwrite?";
  question.buttons = MessageButtons::YesNo;
  question.icon = MessageIcon::Question;
  question.defaultAnswer = Answer::No;
  question.purpose = Purpose::ReplaceFile;
  return question;
}

}  // namespace

bool mayReplaceFile(const std::string& path, const Port& port) {
  return !fileExists(path) || portAsk(port, replaceQuestion()) == Answer::Yes;
}
