// The real dialogs of the dialog layer, answered by pressing their buttons.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QLabel>
#include <QTimer>
#include <chrono>
#include <filesystem>

#include "core/settings.h"
#include "drive/disk_read.h"
#include "side_builder.h"
#include "wait.h"
#include "window/dialogs.h"

namespace {

// Once the dialog is up, does what the user would. The dialog may come up a
// few turns of the event loop after the call that shows it; if it never does
// within the limit, every modal window is closed so the test fails instead
// of waiting forever.
void whenShown(std::function<void(QWidget*)> act,
               std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() +
                                                                 kWaitLimit) {
  QTimer::singleShot(1, [act, deadline] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog) return act(dialog);
    if (std::chrono::steady_clock::now() < deadline) return whenShown(act, deadline);
    ADD_FAILURE() << "no dialog came up";
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isModal()) d->reject();
  });
}

void pressButton(QWidget* dialog, const QString& text) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
    if (b->text().remove('&') == text) {
      b->click();
      return;
    }
  }
  ADD_FAILURE() << "no button " << text.toStdString();
  // Some button must end it, or the test would wait for ever.
  if (auto buttons = dialog->findChildren<QPushButton*>(); !buttons.isEmpty()) buttons.first()->click();
}

TEST(Dialogs, MessageBoxesAnswerWithTheButtonPressed) {
  struct Row {
    MessageButtons buttons;
    QString press;
    Answer answer;
  } rows[] = {
      {MessageButtons::Ok, "OK", Answer::Ok},        {MessageButtons::OkCancel, "OK", Answer::Ok},
      {MessageButtons::OkCancel, "Cancel", Answer::Cancel}, {MessageButtons::YesNo, "Yes", Answer::Yes},
      {MessageButtons::YesNo, "No", Answer::No},
  };
  for (const Row& row : rows) {
    MessageRequest request;
    request.text = "Insert next disk.";
    request.buttons = row.buttons;
    whenShown([&row](QWidget* box) {
      EXPECT_EQ(box->windowTitle().toStdString(), "Lorikeet");
      pressButton(box, row.press);
    });
    EXPECT_EQ(showMessage(request, nullptr), row.answer) << row.press.toStdString();
  }
}

// A question whose reason goes while it is up closes by itself; one answered
// while its reason stands gives the button pressed.
TEST(Dialogs, AQuestionIsTakenBackWhenItsReasonGoes) {
  MessageRequest request;
  request.text = "A disk is being read. Stop and quit?";
  request.buttons = MessageButtons::YesNo;
  bool workEnded = false;
  auto ended = [&workEnded] { return workEnded; };
  whenShown([&workEnded](QWidget*) { workEnded = true; });
  EXPECT_EQ(showMessageUntil(request, nullptr, ended), std::nullopt);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  workEnded = false;
  whenShown([](QWidget* box) { pressButton(box, "Yes"); });
  EXPECT_EQ(showMessageUntil(request, nullptr, ended), Answer::Yes);
}

TEST(Dialogs, ChoiceDialogsEndOnlyByTheirButtons) {
  ChoiceRequest request;
  request.caption = "Error";
  request.text = "Disk read failed.";
  request.firstButton = "Retry";
  request.secondButton = "Stop";
  whenShown([](QWidget* dialog) {
    // Escape does not end it; the second button does.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
    whenShown([](QWidget* again) { pressButton(again, "Stop"); });
  });
  EXPECT_EQ(showChoice(request, nullptr), 0);
  whenShown([](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Error");
    pressButton(dialog, "Retry");
  });
  EXPECT_EQ(showChoice(request, nullptr), 1);
}

// The read's longest question at its own width: the text wraps and the
// dialog is tall enough for all of it.
TEST(Dialogs, AChoiceShowsAllOfItsText) {
  ChoiceRequest request;
  request.caption = "Next disk";
  request.text = "Insert disk 2, side A, then click \"Read next\", or click \"Done\" to finish.";
  request.firstButton = "Read next";
  request.secondButton = "Done";
  request.widthDlu = 220;
  whenShown([](QWidget* dialog) {
    QLabel* text = dialog->findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_LE(text->minimumSizeHint().width(), text->width());
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    EXPECT_LE(text->geometry().bottom(), dialog->height());
    pressButton(dialog, "Done");
  });
  EXPECT_EQ(showChoice(request, nullptr), 0);
}

TEST(Dialogs, EscapeOnANextSideQuestionMeansItsSecondButton) {
  ChoiceRequest request;
  request.caption = "Next disk";
  request.text = "Turn the disk over to side B";
  request.firstButton = "Read next";
  request.secondButton = "Done";
  request.escapeChoosesSecond = true;
  whenShown([](QWidget* dialog) {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
    // Were the dialog to come back, this would end it the other way.
    whenShown([](QWidget* again) { pressButton(again, "Read next"); });
  });
  int answer = showChoice(request, nullptr);
  EXPECT_EQ(answer, 0);
  // The next dialog takes the press that waits.
  if (answer == 0) {
    EXPECT_EQ(showChoice(request, nullptr), 1);
  }
}

TEST(Dialogs, FiltersAsQtShowsThem) {
  struct Row {
    FileFilter filter;
    std::string shown;
  } rows[] = {
      {{"FDS file (*.FDS)", "*.FDS"}, "FDS file (*.FDS)"},
      {{"Disk image (*.FDS, *.A,B,C..)", "*.FDS;*.?"}, "Disk image (*.FDS *.?)"},
#ifdef _WIN32
      {{"All Files (*.*)", "*.*"}, "All Files (*.*)"},
#else
      // Files without an extension are shown too.
      {{"All Files (*.*)", "*.*"}, "All Files (*)"},
#endif
  };
  for (const Row& row : rows) EXPECT_EQ(qtFilterText(row.filter), row.shown) << row.filter.name;
}

TEST(Dialogs, ASaveGetsTheChosenTypesExtensionAndTheFolderIsRemembered) {
  std::string folder = freshFolder("save-dialog");
  std::string settings = freshFolder("save-dialog-settings");
  setSettingsFolder(settings);
  resetDialogFolders();
  FileRequest request = diskReadSaveRequest();
  rememberFolder("disk read", folder);
  struct Row {
    int filter;
    const char* typed;
    const char* saved;
  } rows[] = {
      {2, "side1b", "side1b.BIN"}, {3, "side1b", "side1b.RAW"}, {0, "side1b", "side1b.FDS"},
      {1, "game", "game"},         {2, "keep.fds", "keep.fds"},  // a Game Doctor name gets its letter at the save
  };
  for (const Row& row : rows) {
    std::string seenFolder;
    whenShown([&](QWidget* shown) {
      auto* dialog = qobject_cast<QFileDialog*>(shown);
      if (!dialog) {
        ADD_FAILURE() << "not a file dialog";
        shown->close();
        return;
      }
      seenFolder = dialog->directory().absolutePath().toStdString();
      dialog->selectNameFilter(dialog->nameFilters()[row.filter]);
      dialog->selectFile(QString::fromUtf8(row.typed));
      QMetaObject::invokeMethod(dialog, "accept");
    });
    FileAnswer answer = askFile(request, nullptr);
    EXPECT_TRUE(answer.accepted) << row.typed;
    EXPECT_EQ(answer.filterIndex, row.filter) << row.typed;
    EXPECT_EQ(answer.path, folder + "/" + row.saved) << row.filter;
    EXPECT_EQ(seenFolder, folder) << row.typed;
  }
  // The folder chosen last is where the next dialog of that purpose opens.
  std::filesystem::create_directories(folder + "/sub");
  whenShown([&](QWidget* shown) {
    auto* dialog = qobject_cast<QFileDialog*>(shown);
    if (!dialog) {
      shown->close();
      return;
    }
    dialog->setDirectory(QString::fromStdString(folder + "/sub"));
    dialog->selectFile(QStringLiteral("x.fds"));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  askFile(request, nullptr);
  EXPECT_EQ(lastFolder("disk read"), folder + "/sub");
  EXPECT_EQ(lastFolder("disk write"), "");
  // The next run of the tool still knows it.
  resetDialogFolders();
  EXPECT_EQ(lastFolder("disk read"), folder + "/sub");
  resetSettings();
  std::filesystem::remove_all(folder);
  std::filesystem::remove_all(settings);
}

}  // namespace
