#include "window/log_box.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "core/text.h"

namespace {
constexpr size_t kLogBoxUnits = 255;
}

std::u16string logBoxText(const std::string& text) {
  std::u16string in = utf8ToUtf16(text);
  std::u16string out;
  for (size_t i = 0; i < in.size(); ++i) {
    char16_t c = in[i];
    // A character outside the basic plane is a pair of units that goes in
    // whole or not at all; half of one would show as garbage in the box.
    bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000;
    size_t need = c == u'\n' || pair ? 2 : 1;
    if (out.size() + need > kLogBoxUnits) break;
    if (c == u'\n') out += u'\r';
    out += c;
    if (pair) out += in[++i];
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
