#include <QWidget>

#include "app/pages.h"

QWidget* createPcLoadPage(QWidget* mainWindow) { return newPage(mainWindow); }
