// The real dialogs of the dialog layer, answered by pressing their buttons.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/dialogs.h"

namespace {

// Once the dialog is up, does what the user would.
void whenShown(std::function<void(QWidget*)> act) {
  QTimer::singleShot(0, [act] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    act(dialog);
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
    EXPECT_EQ(showMessage(request), row.answer) << row.press.toStdString();
  }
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
    QTimer::singleShot(0, [] { pressButton(QApplication::activeModalWidget(), "Stop"); });
  });
  EXPECT_EQ(showChoice(request), 0);
  whenShown([](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Error");
    pressButton(dialog, "Retry");
  });
  EXPECT_EQ(showChoice(request), 1);
}

}  // namespace
