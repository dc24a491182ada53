#pragma once
// The Disk tab on the virtual gadget, with scripted dialogs; the dialogs
// script serves the other pages' tests as well.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "gadget_fixture.h"
#include "quiet_settings.h"
#include "side_builder.h"
#include "window/dialogs.h"

class QPlainTextEdit;
class QWidget;
class QPushButton;
class QProgressBar;

struct DialogAnswers {
  std::deque<FileAnswer> files;
  std::function<Answer(const MessageRequest&)> message;
  std::function<int(const ChoiceRequest&)> choice;
  std::vector<FileRequest> fileRequests;
  std::vector<MessageRequest> messages;
  std::vector<ChoiceRequest> choices;
  std::vector<QWidget*> choiceOwners;
};

// From now on the dialog layer takes its answers from here and keeps what
// it was asked; null restores the real dialogs.
void scriptDialogs(DialogAnswers* answers);

class DiskPageTest : public GadgetTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Presses the button and waits until its operation has ended; the log
  // box's text afterwards.
  std::string press(QPushButton* button);
  std::string readDisk(const std::string& path, int filter);
  std::string writeDisk(const std::string& path, int filter = 0);

  // Every "Read next" turns to the next side of the disk in the drive, until
  // this many sides are read; then "Done".
  void readNextSidesThenDone(int sides);

  QPlainTextEdit* logBox();
  QPushButton* readButton();
  QPushButton* writeButton();
  QPushButton* stopButton();
  QProgressBar* bar();
  std::string statusLine();
  std::string at(const std::string& name) { return folder + "/" + name; }

  DialogAnswers answers;
  std::string folder;
  QuietSettings settings;
  int sidesRead = 0;
};

// The FDS sides of these specifications, as the drive takes them.
std::vector<Bytes> fdsSides(const std::vector<SideSpec>& sides);
