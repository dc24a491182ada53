#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <string>

#include "core/log.h"
#include "window/log_box.h"

namespace {

std::string received;
void keep(const char* text) { received += text; }

struct LogTest : testing::Test {
  void SetUp() override {
    resetLog();
    received.clear();
  }
  void TearDown() override { resetLog(); }
};

TEST_F(LogTest, MessageIsCutTo255UnitsAndKeepsLineFeeds) {
  setLogSink(keep);
  logMessage("%s", std::string(300, 'x').c_str());
  EXPECT_EQ(received, std::string(255, 'x'));
  received.clear();
  logMessage("Block %d\n", 4);
  EXPECT_EQ(received, "Block 4\n");
  // A character outside the basic plane takes two units and is never split.
  received.clear();
  logMessage("%s\xF0\x9F\x90\xA6", std::string(254, 'y').c_str());
  EXPECT_EQ(received, std::string(254, 'y'));
}

TEST_F(LogTest, WithoutSinkTextGoesToStandardErrorOnly) {
  QPlainTextEdit box;
  testing::internal::CaptureStderr();
  logMessage("nobody listens\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "nobody listens\n");
  EXPECT_TRUE(box.toPlainText().isEmpty());
}

TEST_F(LogTest, LogBoxTextPutsCarriageReturnsAndCutsWhereALineEndNoLongerFits) {
  struct Row {
    std::string in;
    std::u16string out;
  } rows[] = {
      {"a\nb", u"a\r\nb"},
      {std::string(254, 'c') + "\n", std::u16string(254, u'c')},
      {std::string(253, 'c') + "\n", std::u16string(253, u'c') + u"\r\n"},
      {std::string(300, 'd'), std::u16string(255, u'd')},
      // U+1F426 takes two units: where only one is left it stays out whole.
      {std::string(254, 'e') + "\xF0\x9F\x90\xA6", std::u16string(254, u'e')},
      {std::string(253, 'e') + "\xF0\x9F\x90\xA6", std::u16string(253, u'e') + u"\U0001F426"},
      // Its two halves encoded one by one are no character, nor anything past
      // U+10FFFF or a longer form than needed: each is one replacement unit.
      {std::string(254, 'f') + "\xED\xA0\xBD\xED\xB8\x80", std::u16string(254, u'f') + u"\uFFFD"},
      {"\xF4\x90\x80\x80|\xC0\x8A|\xE0\x80\x8A", u"\uFFFD|\uFFFD|\uFFFD"},
  };
  for (const Row& row : rows) EXPECT_EQ(logBoxText(row.in), row.out) << row.in.size();
}

TEST_F(LogTest, AppendLogAddsAtTheEndWhateverTheSelection) {
  QPlainTextEdit box;
  box.setReadOnly(true);
  appendLog("first\n", &box);
  box.selectAll();
  appendLog("a\nb", &box);
  EXPECT_EQ(box.toPlainText().toStdString(), "first\na\nb");
  appendLog("ignored", nullptr);  // no box: nothing happens
}

}  // namespace
