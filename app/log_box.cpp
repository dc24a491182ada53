#include "app/log_box.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "app/text.h"

namespace {
constexpr size_t kLogBoxUnits = 255;
}

std::u16string logBoxText(const std::string& text) {
  std::u16string in = utf8ToUtf16(text);
  std::u16string out;
  for (char16_t c : in) {
    size_t need = c == u'\n' ? 2 : 1;
    if (out.size() + need > kLogBoxUnits) break;
    if (c == u'\n') out += u'\r';
    out += c;
  }
  return out;
}

void appendLog(const char* text, QPlainTextEdit* box) {
  if (!box) return;
  std::u16string converted = logBoxText(text);
  // The box keeps lines, not line-end characters: the carriage returns only
  // count towards the limit.
  QString lines = QString::fromStdU16String(converted).remove(QChar('\r'));
  QTextCursor cursor(box->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(lines);
  box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
}
