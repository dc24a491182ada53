#pragma once
// The PC Load tab: the image path and Open..., the side stepper, Insert/Eject,
// the side text, the log box and the progress of each pass. The page owns
// its worker's life: started at creation, told to quit at destruction.

class QWidget;

QWidget* createPcLoadPage(QWidget* mainWindow);
void destroyPcLoadPage(QWidget* page);

// How long the page's destruction waits for its worker to end.
constexpr int kPcLoadQuitWaitMs = 6000;
