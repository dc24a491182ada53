// The Flash tab's game columns: what each game's first side says about
// itself, from the file before Apply and from the flash after it.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTableWidget>

#include "flash_page_fixture.h"
#include "library/library_edit.h"

namespace {

class FlashGameColumnsTest : public FlashPageTest {};

TEST_F(FlashGameColumnsTest, GameCodeVersionDiskAndSideFromTheFileThenFromTheFlash) {
  SideSpec second = sideWithFiles({300}, 1, 1);
  second.game = "ZEL ";
  Bytes fds = fdsFile({second}, true);
  fds[16 + 20] = 3;  // version
  writeFile(at("Disk two.fds"), fds);
  startPage();
  ASSERT_TRUE(addFile(at("Disk two.fds"), false));
  // A Game Doctor game with a save side shows its game's side, not the save side.
  const std::string saver = gdImage("SAVER", 2, true);
  SideSpec save = sideWithFiles({300});
  save.game = "SAV ";
  writeFile(at("SAVER.S"), gdSide(save));
  ASSERT_TRUE(addFile(saver, false));
  const std::vector<std::string> rows{"Disk two.fds|ZEL|3|2|B|fds|1|16|to be written",
                                      "SAVER.A|TES|0|1|A|gd+saver|3|50|to be written"};
  EXPECT_EQ(tableRows(), rows);
  // At the window's first size the names are whole, not cut short.
  for (int row = 0; row < list()->rowCount(); ++row) {
    const QTableWidgetItem* name = list()->item(row, 0);
    EXPECT_GE(list()->columnWidth(0), list()->fontMetrics().horizontalAdvance(name->text())) << row;
  }
  apply();
  std::vector<std::string> onGadget = rows;
  for (std::string& row : onGadget) row.replace(row.rfind("to be written"), 13, "on the gadget");
  EXPECT_EQ(tableRows(), onGadget);
}

// A side without an information block leaves the columns empty.
TEST_F(FlashGameColumnsTest, NoInformationBlockNoColumns) {
  Bytes fds = fdsFile({sideWithFiles({10})}, false);
  fds[5] = 'X';
  writeFile(at("odd.fds"), fds);
  startPage();
  ASSERT_TRUE(addFile(at("odd.fds"), false));
  EXPECT_EQ(tableRows(), std::vector<std::string>{"odd.fds|||||fds|1|16|to be written"});
}

}  // namespace
