#include "app/pages.h"

#include <QWidget>

#include "app/main_window.h"
#include "drive/disk_page.h"
#include "flashtab/flash_page.h"
#include "pcload/pcload_page.h"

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
