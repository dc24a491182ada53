// What adding a file to the library tells and asks through its port: every
// refusal is told once as a refusal, and a box that shows it again says so
// by its purpose, so the command line says nothing twice and the window
// blinks exactly at refusals.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/library_edit.h"
#include "library/library_list.h"
#include "side_builder.h"

namespace {

struct Record {
  std::vector<PortEvent> events;
  std::vector<MessageRequest> questions;

  std::vector<StatusText> statuses() const {
    std::vector<StatusText> out;
    for (const PortEvent& event : events)
      if (const auto* status = std::get_if<StatusText>(&event)) out.push_back(*status);
    return out;
  }
};

Port recordingPort(Record& record) {
  Port port;
  port.tell = [&record](const PortEvent& event) { record.events.push_back(event); };
  port.askMessage = [&record](const MessageRequest& request) {
    record.questions.push_back(request);
    return answerThatEnds(request.buttons);
  };
  return port;
}

class LibraryPortTest : public testing::Test {
 protected:
  void SetUp() override { folder = freshFolder("library-port"); }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::string fds(const std::string& name, int sides) {
    std::vector<SideSpec> specs;
    for (int s = 0; s < sides; ++s) specs.push_back(sideWithFiles({500}, static_cast<uint8_t>(s % 2), 0));
    writeFile(folder + "/" + name, fdsFile(specs, true));
    return folder + "/" + name;
  }

  std::string folder;
};

TEST_F(LibraryPortTest, EachRefusalIsToldOnceAndABoxRepeatingItSaysSo) {
  struct Row {
    const char* what;
    std::string path;
    bool accepted;
    const char* refusal;      // the refusal told; null: none
    Purpose boxPurpose;       // of the one box asked, when boxText is set
    const char* boxText;      // part of the box's text; null: no box
  } rows[] = {
      {"a file that fits", fds("one.fds", 1), true, nullptr, Purpose::Other, nullptr},
      {"not a disk image", folder + "/notes.txt", false, "notes.txt is not a disk image.", Purpose::Other, nullptr},
      {"more than is free", fds("two.fds", 2), false, "two.fds needs 32 sectors of flash; 16 are free.",
       Purpose::Other, nullptr},
      {"more than a game may take", fds("huge.fds", 16), false,
       "huge.fds needs 256 sectors of flash; a game can take at most 255 sectors.", Purpose::RefusedInput,
       "at most 255 sectors"},
      {"a path too long", folder + "/" + std::string(260, 'n') + ".fds", false, nullptr, Purpose::Other,
       "(more than 259 characters)"},
  };
  writeFile(folder + "/notes.txt", Bytes(100, 'x'));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Library library;
    library.capacity = 96;
    library.used = 80;
    Record record;
    EXPECT_EQ(addLibraryFile(library, recordingPort(record), row.path, false), row.accepted);
    EXPECT_EQ(static_cast<int>(library.rows.size()), row.accepted ? 1 : 0);
    EXPECT_EQ(library.used, row.accepted ? 96 : 80);
    EXPECT_EQ(library.changed, row.accepted);
    std::vector<StatusText> statuses = record.statuses();
    if (row.refusal) {
      ASSERT_EQ(statuses.size(), 1u);
      EXPECT_EQ(statuses[0].text, row.refusal);
      EXPECT_TRUE(statuses[0].refusal);
    } else {
      EXPECT_TRUE(statuses.empty());
    }
    if (row.boxText) {
      ASSERT_EQ(record.questions.size(), 1u);
      EXPECT_NE(record.questions[0].text.find(row.boxText), std::string::npos) << record.questions[0].text;
      EXPECT_EQ(record.questions[0].buttons, MessageButtons::Ok);
      EXPECT_EQ(record.questions[0].purpose, row.boxPurpose);
    } else {
      EXPECT_TRUE(record.questions.empty());
    }
    // What a front-end shows of the list: the row and its selection.
    LibraryView view = libraryView(library);
    EXPECT_EQ(view.rows.size(), row.accepted ? 1u : 0u);
    EXPECT_EQ(view.selected, row.accepted ? 0 : -1);
    EXPECT_EQ(view.changed, row.accepted);
  }
}

}  // namespace
