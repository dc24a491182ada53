#include "window/pages.h"

#include <QWidget>

#include "window/disk_page.h"
#include "window/flash_page.h"
#include "window/main_window.h"
#include "window/pcload_page.h"

namespace {
const PageKind kinds[kPageCount] = {
    {"Flash", createFlashPage, destroyFlashPage, flashCloseQuestion, stopFlashOperation, flashOperationRunning,
     nullptr, flashMayClose},
    {"Disk", createDiskPage, destroyDiskPage, diskCloseQuestion, stopDiskOperation, diskOperationRunning, nullptr,
     nullptr},
    {"PC Load", createPcLoadPage, destroyPcLoadPage, nullptr, nullptr, nullptr, pcLoadPageMayLeave, nullptr},
};
}

const PageKind* pageKinds() { return kinds; }

QWidget* newPage(QWidget* mainWindow) {
  auto* page = new QWidget(mainWindow);
  page->setGeometry(pageRect());
  page->show();
  return page;
}
