// The image file chooser: what it asks the dialog layer, what it delivers
// to its caller, and the real dialog with its "Add saver disk" box.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "side_builder.h"
#include "wait.h"
#include "window/dialogs.h"
#include "window/image_chooser.h"

namespace {

// Checks choosing image files from both ends. ChooserTest installs a DialogScript, so
// chooseImageFiles gets a prepared answer while its request is kept for inspection;
// RealChooserTest lets the Qt dialog open and works it from a timer. In both, a sink made by
// recording() notes what reaches the caller and can refuse one file to end the delivery. A plain
// test between them covers the length limit on image paths.
struct Delivery {
  std::vector<std::string> paths;
  std::vector<bool> savers;
};

// A sink that refuses the file of this number (0-based; -1 none).
ImageFileSink recording(Delivery& delivery, int refuse = -1) {
  // The sink keeps a reference, so the Delivery must outlive the chooseImageFiles call it is
  // passed to.
  return [&delivery, refuse](const std::string& path, bool addSaver) {
    delivery.paths.push_back(path);
    delivery.savers.push_back(addSaver);
    // The number is worked out after the push, so the refused file is recorded too: with refuse 1,
    // the second call finds size 2, 2 - 1 = 1, and returns false.
    return static_cast<int>(delivery.paths.size()) - 1 != refuse;
  };
}

class ChooserTest : public testing::Test {
 protected:
  void SetUp() override {
    // Reads answer at the time of the call, so a test may change it between two choices without
    // installing the script again.
    script.file = [this](const FileRequest& request, QWidget*) {
      requests.push_back(request);
      return answer;
    };
    // The dialog layer is handed a pointer to a member of this fixture, which is why TearDown has
    // to clear it before the fixture goes.
    setDialogScript(&script);
  }
  void TearDown() override { setDialogScript(nullptr); }

  DialogScript script;
  std::vector<FileRequest> requests;
  FileAnswer answer;
};

TEST_F(ChooserTest, AsksForDiskImagesWithTheSaverQuestion) {
  for (bool multiple : {true, false}) {
    Delivery delivery;
    // Both passes share the fixture's list; without this the second would find two requests and
    // look at the first pass's.
    requests.clear();
    chooseImageFiles(nullptr, multiple, recording(delivery));
    // Fatal, because the next line takes a reference to the first element.
    ASSERT_EQ(requests.size(), 1u);
    const FileRequest& r = requests[0];
    EXPECT_FALSE(r.save);
    EXPECT_EQ(r.multiple, multiple);
    EXPECT_TRUE(r.mustExist);
    EXPECT_EQ(r.checkBox, "Add saver disk");
    EXPECT_EQ(r.purpose, Purpose::AddImage);
    EXPECT_EQ(r.filterIndex, 0);
    ASSERT_EQ(r.filters.size(), 2u);
    EXPECT_EQ(r.filters[0].name, "Disk image");
    EXPECT_EQ(r.filters[0].patterns, "*.FDS;*.QD;*.A");
    EXPECT_EQ(r.filters[1].name, "All files");
    EXPECT_EQ(r.filters[1].patterns, "*.*");
  }
}

TEST_F(ChooserTest, DeliversTheChosenFilesInOrderUntilOneIsRefused) {
  // Deliberately not in alphabetical order, so a delivery that sorted the names would fail.
  const std::vector<std::string> three = {"/g/b.fds", "/g/a.A", "/g/c.fds"};
  struct Row {
    const char* name;
    bool accepted;
    std::vector<std::string> chosen;
    bool checked;
    bool multiple;
    int refuse;
    std::vector<std::string> delivered;
  } rows[] = {
      {"cancel", false, {}, false, true, -1, {}},
      {"cancel of a single choice", false, {}, true, false, -1, {}},
      {"three, all taken", true, three, false, true, -1, three},
      {"three, the second refused", true, three, true, true, 1, {three[0], three[1]}},
      {"three, the first refused", true, three, false, true, 0, {three[0]}},
      {"single", true, {"/g/one.A"}, true, false, -1, {"/g/one.A"}},
      {"single, more came back", true, three, false, false, -1, {three[0]}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    answer = FileAnswer{};
    answer.accepted = row.accepted;
    answer.paths = row.chosen;
    // The answer carries the first file twice, alone in path and at the head of paths, so single
    // and multiple choices both find it.
    if (!row.chosen.empty()) answer.path = row.chosen[0];
    answer.checked = row.checked;
    Delivery delivery;
    chooseImageFiles(nullptr, row.multiple, recording(delivery, row.refuse));
    // A single choice delivers one file even when the answer holds three, and a cancelled one
    // never calls the sink.
    EXPECT_EQ(delivery.paths, row.delivered);
    // One answer for every file of the selection.
    EXPECT_EQ(delivery.savers, std::vector<bool>(row.delivered.size(), row.checked));
  }
}

TEST(ImagePath, LongerThan259Utf16UnitsIsRefusedWithItsPath) {
  const std::string e = "\xC3\xA9";            // 1 unit, 2 bytes
  const std::string clef = "\xF0\x9D\x84\x9E";  // 2 units (a surrogate pair), 4 bytes
  // The limit counts UTF-16 units, not bytes. The accented rows have more bytes than units, so
  // counting bytes would refuse 258 + 2 = 260 bytes although they are only 259 units.
  struct Row {
    std::string path;
    bool tooLong;
  } rows[] = {
      {std::string(259, 'a'), false},
      {std::string(260, 'a'), true},
      {std::string(258, 'a') + e, false},  // 260 bytes, 259 units
      {std::string(258, 'a') + clef, true},   // 262 bytes, 260 units
      {std::string(257, 'a') + clef, false},  // 261 bytes, 259 units
      {"", false},
  };
  for (const Row& row : rows) EXPECT_EQ(imagePathTooLong(row.path), row.tooLong) << row.path.size();
  EXPECT_EQ(imagePathTooLongMessage("/x/" + std::string(300, 'a')),
            "The path is too long (more than 259 characters):\n/x/" + std::string(300, 'a'));
}

// Once a file dialog is up among the top-level widgets, does what the user
// would; if none comes up within the limit, every modal window is closed so
// that the test fails instead of waiting for ever.
void whenFileDialogShown(std::function<void(QFileDialog*)> act,
                         std::chrono::steady_clock::time_point deadline =
                             std::chrono::steady_clock::now() + kWaitLimit) {
  // The dialog runs its own event loop inside the caller's call, so this has to be queued
  // beforehand; the timer then fires within that loop.
  QTimer::singleShot(1, [act, deadline] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) return act(dialog);
    // Tries again with the first deadline, not a new one, so the limit covers all the tries
    // together.
    if (std::chrono::steady_clock::now() < deadline) return whenFileDialogShown(act, deadline);
    ADD_FAILURE() << "no file dialog came up";
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isModal()) d->reject();
  });
}

class RealChooserTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = freshFolder("chooser");
    settings = freshFolder("chooser-settings");
    setSettingsFolder(settings);
    resetDialogFolders();
    // Two names differ only in case, so the folder has to be on a case-sensitive file system to
    // hold five files. The text file is there to be filtered out.
    for (const char* name : {"lower.fds", "UPPER.FDS", "side.a", "SIDE.A", "note.txt"})
      writeFile(folder + "/" + name, Bytes{1});
    rememberFolder("images", folder);
  }
  void TearDown() override {
    resetDialogFolders();
    resetSettings();
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(settings);
  }
  std::string folder;
  std::string settings;
};

// The names the dialog lists in its folder, once it has read it.
std::vector<std::string> listedFiles(QFileDialog* dialog) {
  // Looks the view up by the object name Qt's own dialog widget gives it; a native dialog would
  // have no such child, and the empty list then fails the comparison.
  auto* view = dialog->findChild<QListView*>("listView");
  if (!view) return {};
  QAbstractItemModel* model = view->model();
  std::vector<std::string> names;
  // The folder is read on a thread of the model's; four images are there.
  pumpUntil([&] { return model->rowCount(view->rootIndex()) >= 4; }, std::chrono::seconds(10));
  for (int i = 0; i < model->rowCount(view->rootIndex()); ++i)
    names.push_back(model->index(i, 0, view->rootIndex()).data().toString().toStdString());
  // Byte order puts capitals before small letters, which is the order the expected list is written
  // in.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(RealChooserTest, TheDialogAsksTheSaverQuestionAndListsImagesOfEitherCase) {
  struct Row {
    bool multiple;
    bool tick;
    QString typed;
    std::vector<std::string> delivered;
  } rows[] = {
      {true, true, "\"side.a\" \"UPPER.FDS\"", {"side.a", "UPPER.FDS"}},
      {false, false, "lower.fds", {"lower.fds"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.multiple);
    std::vector<std::string> listed;
    QStringList filters;
    bool boxFound = false;
    // Captures this loop's locals by reference, which is sound because it runs inside
    // chooseImageFiles below, before they go out of scope.
    whenFileDialogShown([&](QFileDialog* dialog) {
      filters = dialog->nameFilters();
      listed = listedFiles(dialog);
      QCheckBox* box = nullptr;
      for (QCheckBox* b : dialog->findChildren<QCheckBox*>())
        if (b->text() == "Add saver disk") box = b;
      // Laid out with the dialog's own controls, not floating over them.
      boxFound = box && box->isVisible() && !box->isChecked() && dialog->layout() &&
                 dialog->layout()->indexOf(box) >= 0;
      // Clicked before accepting, since the box's state has to be settled when the dialog closes.
      if (box && row.tick) box->click();
      if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) edit->setText(row.typed);
      // Called by name because accept() is protected in QFileDialog. It runs at once and lets the
      // blocked chooseImageFiles go on.
      QMetaObject::invokeMethod(dialog, "accept");
    });
    Delivery delivery;
    chooseImageFiles(nullptr, row.multiple, recording(delivery));
    EXPECT_TRUE(boxFound);
    EXPECT_EQ(filters, QStringList({"Disk image (*.FDS *.QD *.A)", "All files (*)"}));
    EXPECT_EQ(listed, std::vector<std::string>({"SIDE.A", "UPPER.FDS", "lower.fds", "side.a"}));
    std::vector<std::string> expected;
    for (const std::string& name : row.delivered) expected.push_back(folder + "/" + name);
    EXPECT_EQ(delivery.paths, expected);
    EXPECT_EQ(delivery.savers, std::vector<bool>(expected.size(), row.tick));
  }
  // Still the folder remembered in SetUp, as both choices were made in it.
  EXPECT_EQ(lastFolder("images"), folder);
}

}  // namespace
