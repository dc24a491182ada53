#pragma once
// Helpers every page uses to take its place in the main window.

class QWidget;

// A new page widget: a child of the main window at the page rectangle, shown.
QWidget* newPage(QWidget* mainWindow);

