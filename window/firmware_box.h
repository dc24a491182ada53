#pragma once
// The start-up firmware gate: the questions, and the modal progress box
// behind which the update's worker runs.

#include <string>
#include <vector>

class QWidget;

// True when the gadget runs the tool's firmware, already or after an update
// the user allowed. Asks through the dialog layer, owned by owner.
bool checkFirmware(QWidget* owner);

// The box's text line as it changed while the box was open, in order;
// empty before any box. Tests read it.
const std::vector<std::string>& firmwareBoxTexts();
// The box while it is open, else null (GUI thread).
QWidget* firmwareBox();
void resetFirmwareBox();

// True when the last check ended because the user kept the gadget's own
// firmware: the program ends with a failure status.
bool firmwareRefused();
