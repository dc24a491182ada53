#pragma once
// The PC Load tab: the image path and Open..., the side stepper, Insert/Eject,
// the side text, the log box and the progress of each pass. The page owns
// its worker's life: started at creation, told to quit at destruction.

#include "device/connection.h"

class QWidget;

QWidget* createPcLoadPage(QWidget* mainWindow, const ConnectionRef& connection);
void destroyPcLoadPage(QWidget* page);
// The worker keeps the gadget until it has ended: the page goes only then.
// A worker that does not end at once (a slow or hung file read) is waited
// for with the page's progress and a Stop, which keeps the page; once it
// has ended the page switches to the tab that was asked for.
bool pcLoadPageMayLeave(QWidget* page, int wanted);

// How long a tab switch waits for the worker before it shows that it waits.
constexpr int kPcLoadLeaveWaitMs = 1000;
// How often the page looks whether the worker has ended meanwhile.
constexpr int kPcLoadLeaveLookMs = 50;
