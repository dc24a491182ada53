#pragma once
// Helpers every page uses to take its place in the main window.

class QWidget;

// A new page widget: a child of the main window at the page rectangle, shown.
QWidget* newPage(QWidget* mainWindow);

// Until their own pages arrive, the Flash and PC Load tabs show an empty page;
// the Flash page opens the gadget when it is created, as the library page does.
QWidget* createFlashPage(QWidget* mainWindow);
QWidget* createPcLoadPage(QWidget* mainWindow);
