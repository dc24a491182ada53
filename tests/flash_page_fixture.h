#pragma once
// The Flash tab on a virtual gadget, with scripted dialogs and image files
// made in a folder of the test's own.

#include <QColor>
#include <string>
#include <vector>

#include "core/port.h"
#include "disk_page_fixture.h"
#include "library/library_list.h"
#include "store_fixture.h"

class QTableWidget;
class QProgressBar;
class QPushButton;

class FlashPageTest : public StoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The main window with the Flash page on the gadget as it is now; with
  // eraser, the tool's settings key exists, so the background eraser runs.
  void startPage(bool eraser = false);
  // The page closed and made again, as when the user comes back to the tab.
  void restartPage();
  void closeWindow();

  // Image files in the test's folder; the path of the file (of side A).
  std::string fdsImage(const std::string& name, const std::vector<SideSpec>& sides);
  std::string fdsImage(const std::string& name, int sides, int seed = 0);
  std::string gdImage(const std::string& stem, int sides, bool withSave, int seed = 0);

  // The open page's library, and its rows edited as the page's buttons do.
  Library& library();
  bool addFile(const std::string& path, bool addSaver = false);
  void removeRow(int index);

  // Presses Apply and waits until its worker has ended.
  void apply();
  // Presses Save..., with Ctrl and Shift held when asked, and waits for its worker.
  void pressSave(bool ctrlShift = false);

  QTableWidget* list();
  QPushButton* addButton();
  QPushButton* removeButton();
  QPushButton* saveButton();
  QPushButton* applyButton();
  QProgressBar* bar();
  bool barRed();
  // The line below the list and the figures beside the bar.
  std::string statusText();
  std::string usageText();
  // The names of the list's rows, without the struck-out removed games.
  std::vector<std::string> shownRows();
  // Every row of the table as "name|game|version|disk|side|kind|sides|sectors|state", "~"
  // before a struck-out one.
  std::vector<std::string> tableRows();

  std::string at(const std::string& name) { return folder + "/" + name; }

  DialogAnswers answers;
  std::string folder;
};

// The games the gadget's directory lists now, by name in directory order
// (stops the eraser first).
std::vector<std::string> gadgetGames(Connection& connection);
