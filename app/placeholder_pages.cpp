#include <QWidget>

#include "app/pages.h"
#include "device/connection.h"

QWidget* createFlashPage(QWidget* mainWindow) {
  QWidget* page = newPage(mainWindow);
  dev_open();
  return page;
}
