#pragma once
// The start-up firmware gate: the questions, and the modal progress box
// behind which the update's worker runs.

#include <string>
#include <vector>

class QWidget;
struct FirmwareUpdate;

// True when the gadget runs the tool's firmware, already or after an update
// the user allowed. The questions and the box are owned by owner; update
// gets the port they work through (the box's line, owner's dialogs) and
// keeps what the gate left: refused when the user kept the gadget's
// firmware (the program then ends with a failure status).
bool checkFirmware(QWidget* owner, FirmwareUpdate& update);

// The box's text line as it changed while the box was open, in order;
// empty before any box. Tests read it.
const std::vector<std::string>& firmwareBoxTexts();
// The box while it is open, else null (GUI thread).
QWidget* firmwareBox();
void resetFirmwareBox();
