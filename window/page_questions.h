#pragma once
// Questions a worker asks the user through its page's channel; the page owns
// the dialog. Without a page (or once its channel is closed) the answer is
// the one that ends the operation: No, Cancel, the second button, no file.

#include <functional>

#include "window/dialogs.h"
#include "window/gui_call.h"

// page is asked for the owner on the GUI thread, where the page lives.
using PageOwner = std::function<QWidget*()>;

Answer askMessageOnPage(const GuiChannel& channel, PageOwner page, MessageRequest request);
FileAnswer askFileOnPage(const GuiChannel& channel, PageOwner page, FileRequest request);
int askChoiceOnPage(const GuiChannel& channel, PageOwner page, ChoiceRequest request);
