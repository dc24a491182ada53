#include "app/dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialog_units.h"

namespace {

const DialogScript* script = nullptr;

QMessageBox::StandardButton standardButton(Answer answer) {
  switch (answer) {
    case Answer::Ok: return QMessageBox::Ok;
    case Answer::Cancel: return QMessageBox::Cancel;
    case Answer::Yes: return QMessageBox::Yes;
    case Answer::No: return QMessageBox::No;
  }
  return QMessageBox::Ok;
}

QMessageBox::Icon standardIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::None: return QMessageBox::NoIcon;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Error: return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

// "*.FDS;*.?" as Qt writes it: "Name (*.FDS *.?)" keeps the visible name.
QString qtFilter(const FileFilter& filter) {
  QString patterns = QString::fromStdString(filter.patterns).replace(';', ' ');
  QString name = QString::fromStdString(filter.name);
  int open = name.indexOf('(');
  if (open >= 0) name = name.left(open).trimmed();
  return QStringLiteral("%1 (%2)").arg(name, patterns);
}

}  // namespace

void setDialogScript(const DialogScript* s) { script = s; }

Answer showMessage(const MessageRequest& request) {
  if (script && script->message) return script->message(request);
  QMessageBox box(standardIcon(request.icon), QString::fromStdString(request.caption),
                  QString::fromStdString(request.text), QMessageBox::NoButton, request.owner);
  switch (request.buttons) {
    case MessageButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case MessageButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MessageButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
  }
  box.setDefaultButton(standardButton(request.defaultAnswer));
  switch (box.exec()) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Cancel: return Answer::Cancel;
    default:  // closed without a button: what Escape would have chosen
      return request.buttons == MessageButtons::Ok ? Answer::Ok
             : request.buttons == MessageButtons::YesNo ? Answer::No
                                                        : Answer::Cancel;
  }
}

int showChoice(const ChoiceRequest& request) {
  if (script && script->choice) return script->choice(request);
  QDialog dialog(request.owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  dialog.setWindowTitle(QString::fromStdString(request.caption));
  DialogUnits units = dialogUnits(dialog.font());
  dialog.setFixedSize(units.width(request.widthDlu), units.height(request.heightDlu));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QString::fromStdString(request.text)));
  auto* buttons = new QHBoxLayout;
  auto* first = new QPushButton(QString::fromStdString(request.firstButton));
  auto* second = new QPushButton(QString::fromStdString(request.secondButton));
  first->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(first);
  buttons->addWidget(second);
  layout->addLayout(buttons);
  // Escape and the window system's close end the dialog with 0; only the two
  // buttons (2 and 3 here) may end it, so it comes back until one is pressed.
  QObject::connect(first, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(2); });
  QObject::connect(second, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(3); });
  int result = 0;
  while (result != 2 && result != 3) result = dialog.exec();
  return result == 2 ? 1 : 0;
}

FileAnswer askFile(const FileRequest& request) {
  if (script && script->file) return script->file(request);
  QFileDialog dialog(request.owner, QString::fromStdString(request.title));
  QStringList filters;
  for (const FileFilter& f : request.filters) filters << qtFilter(f);
  dialog.setNameFilters(filters);
  if (request.filterIndex >= 0 && request.filterIndex < filters.size())
    dialog.selectNameFilter(filters[request.filterIndex]);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!request.defaultExtension.empty())
    dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
  // The tool asks about overwriting itself, in its own words.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  FileAnswer answer;
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return answer;
  answer.accepted = true;
  answer.path = dialog.selectedFiles().first().toStdString();
  answer.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
  if (answer.filterIndex < 0) answer.filterIndex = 0;
  return answer;
}
