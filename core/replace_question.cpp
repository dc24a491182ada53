#include "core/replace_question.h"

#include <filesystem>

bool mayReplaceFile(const std::string& path, Answer (*ask)(MessageRequest request)) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return true;
  MessageRequest question;
  question.text = "File already exists.  Overwrite?";
  question.buttons = MessageButtons::YesNo;
  question.icon = MessageIcon::Question;
  question.defaultAnswer = Answer::No;
  return ask(question) == Answer::Yes;
}
