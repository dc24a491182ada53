#include "window/dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <map>

#include "core/settings.h"
#include "window/dialog_units.h"

namespace {

const DialogScript* script = nullptr;

QMessageBox::StandardButton standardButton(Answer answer) {
  switch (answer) {
    case Answer::Ok: return QMessageBox::Ok;
    case Answer::Cancel: return QMessageBox::Cancel;
    case Answer::Yes: return QMessageBox::Yes;
    case Answer::No: return QMessageBox::No;
    case Answer::Apply: return QMessageBox::Apply;
    case Answer::Discard: return QMessageBox::Discard;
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

// Read from the settings once, then kept here.
std::map<std::string, std::string> folders;

// A key of their own, one value per purpose with the path in UTF-8: the
// tool's key counts its values to tell how many gadgets it keeps maps for.
constexpr const char* kFoldersKey = "Software\\Lorikeet\\Folders\\";

QString qtFilter(const FileFilter& filter) { return QString::fromStdString(qtFilterText(filter)); }

}  // namespace

std::string qtFilterText(const FileFilter& filter) {
  QString patterns = QString::fromStdString(filter.patterns).replace(';', ' ');
#ifndef _WIN32
  QStringList list = patterns.split(' ', Qt::SkipEmptyParts);
  for (QString& p : list)
    if (p == QLatin1String("*.*")) p = QStringLiteral("*");
  patterns = list.join(' ');
#endif
  QString name = QString::fromStdString(filter.name);
  int open = name.indexOf('(');
  if (open >= 0) name = name.left(open).trimmed();
  return QStringLiteral("%1 (%2)").arg(name, patterns).toStdString();
}

std::string extensionForFilter(const FileRequest& request, int filterIndex) {
  if (filterIndex >= 0 && filterIndex < static_cast<int>(request.filters.size())) {
    const std::string& p = request.filters[filterIndex].patterns;
    bool plain = p.size() > 2 && p.compare(0, 2, "*.") == 0 &&
                 p.find_first_of("*?;[ ", 2) == std::string::npos;
    if (plain) return p.substr(2);
    // A one-letter type takes its letter from what is saved, not from here.
    if (p == "*.?") return {};
  }
  return request.defaultExtension;
}

std::string lastFolder(const std::string& purpose) {
  auto it = folders.find(purpose);
  if (it != folders.end()) return it->second;
  // Kept from an earlier run in the user's settings.
  std::string folder;
  if (int key = settingsOpenKey(kFoldersKey)) {
    uint8_t path[4096];
    int length = settingsReadBinary(key, purpose, path, sizeof path);
    if (length > 0) folder.assign(reinterpret_cast<const char*>(path), length);
    settingsCloseKey(key);
  }
  if (!folder.empty()) folders[purpose] = folder;
  return folder;
}

void rememberFolder(const std::string& purpose, const std::string& folder) {
  if (purpose.empty() || folder.empty()) return;
  folders[purpose] = folder;
  if (int key = settingsCreateKey(kFoldersKey)) {
    settingsWriteBinary(key, purpose, reinterpret_cast<const uint8_t*>(folder.data()),
                        static_cast<int>(folder.size()));
    settingsCloseKey(key);
  }
}

void resetDialogFolders() { folders.clear(); }

void setDialogScript(const DialogScript* s) { script = s; }

namespace {

// How often an open question looks whether it has been taken back.
constexpr int kWithdrawnCheckMs = 100;

Answer runMessageBox(const MessageRequest& request, QWidget* owner, const std::function<bool()>& withdrawn) {
  QMessageBox box(standardIcon(request.icon), QString::fromStdString(request.caption),
                  QString::fromStdString(request.text), QMessageBox::NoButton, owner);
  switch (request.buttons) {
    case MessageButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case MessageButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MessageButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MessageButtons::ApplyDiscardCancel:
      box.setStandardButtons(QMessageBox::Apply | QMessageBox::Discard | QMessageBox::Cancel);
      break;
  }
  box.setDefaultButton(standardButton(request.defaultAnswer));
  QTimer watch;
  if (withdrawn) {
    QObject::connect(&watch, &QTimer::timeout, &box, [&box, &withdrawn] {
      if (withdrawn()) box.done(-1);
    });
    watch.start(kWithdrawnCheckMs);
  }
  switch (box.exec()) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Cancel: return Answer::Cancel;
    case QMessageBox::Apply: return Answer::Apply;
    case QMessageBox::Discard: return Answer::Discard;
    default:  // closed without a button: what Escape would have chosen
      return answerThatEnds(request.buttons);
  }
}

}  // namespace

Answer showMessage(const MessageRequest& request, QWidget* owner) {
  if (script && script->message) return script->message(request, owner);
  return runMessageBox(request, owner, nullptr);
}

std::optional<Answer> showMessageUntil(const MessageRequest& request, QWidget* owner,
                                       const std::function<bool()>& withdrawn) {
  Answer answer = script && script->message ? script->message(request, owner)
                                            : runMessageBox(request, owner, withdrawn);
  // An answer given after the reason for the question went is no answer.
  if (withdrawn()) return std::nullopt;
  return answer;
}

int showChoice(const ChoiceRequest& request, QWidget* owner) {
  if (script && script->choice) return script->choice(request, owner);
  QDialog dialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  dialog.setWindowTitle(QString::fromStdString(request.caption));
  DialogUnits units = dialogUnits(dialog.font());
  // The width is the question's; a text longer than a line in this font
  // wraps, and the dialog grows down to show all of it.
  dialog.setFixedWidth(units.width(request.widthDlu));
  dialog.setMinimumHeight(units.height(request.heightDlu));
  auto* layout = new QVBoxLayout(&dialog);
  layout->setSizeConstraint(QLayout::SetMinimumSize);
  auto* text = new QLabel(QString::fromStdString(request.text));
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* buttons = new QHBoxLayout;
  auto* first = new QPushButton(QString::fromStdString(request.firstButton));
  auto* second = new QPushButton(QString::fromStdString(request.secondButton));
  first->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(first);
  buttons->addWidget(second);
  layout->addLayout(buttons);
  // Escape and the window system's close end the dialog with 0; unless that
  // means the second button, only the two buttons (2 and 3 here) may end it,
  // so it comes back until one is pressed.
  QObject::connect(first, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(2); });
  QObject::connect(second, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(3); });
  int result = 0;
  while (result != 2 && result != 3) {
    result = dialog.exec();
    if (result != 2 && request.escapeChoosesSecond) result = 3;
  }
  return result == 2 ? 1 : 0;
}

FileAnswer askFile(const FileRequest& request, QWidget* owner) {
  if (script && script->file) return script->file(request, owner);
  QFileDialog dialog(owner, QString::fromStdString(request.title));
  QCheckBox* checkBox = nullptr;
  if (!request.checkBox.empty()) {
    // The system's own dialogs take no widgets of ours; Qt's takes them in
    // its grid, under the file type row.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    checkBox = new QCheckBox(QString::fromStdString(request.checkBox), &dialog);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
      grid->addWidget(checkBox, grid->rowCount(), 0, 1, -1);
    } else if (dialog.layout()) {
      dialog.layout()->addWidget(checkBox);
    }
  }
  QStringList filters;
  for (const FileFilter& f : request.filters) filters << qtFilter(f);
  dialog.setNameFilters(filters);
  if (request.filterIndex >= 0 && request.filterIndex < filters.size())
    dialog.selectNameFilter(filters[request.filterIndex]);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(!request.save && request.multiple ? QFileDialog::ExistingFiles
                     : request.mustExist                ? QFileDialog::ExistingFile
                                                        : QFileDialog::AnyFile);
  std::string folder = lastFolder(folderKey(request.purpose));
  if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder));
  if (!request.name.empty()) dialog.selectFile(QString::fromStdString(request.name));
  // The tool asks about overwriting itself, in its own words.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  FileAnswer answer;
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return answer;
  answer.accepted = true;
  for (const QString& file : dialog.selectedFiles()) answer.paths.push_back(file.toStdString());
  answer.path = answer.paths.front();
  answer.checked = checkBox && checkBox->isChecked();
  answer.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
  if (answer.filterIndex < 0) answer.filterIndex = 0;
  // A name typed without an extension gets the chosen type's, whichever
  // type was chosen last.
  if (request.save && QFileInfo(QString::fromStdString(answer.path)).suffix().isEmpty()) {
    std::string extension = extensionForFilter(request, answer.filterIndex);
    if (!extension.empty()) answer.path += (answer.path.back() == '.' ? "" : ".") + extension;
    answer.paths.front() = answer.path;
  }
  rememberFolder(folderKey(request.purpose), QFileInfo(dialog.selectedFiles().first()).absolutePath().toStdString());
  return answer;
}
