#include "window/page_questions.h"

Answer askMessageOnPage(const GuiChannel& channel, PageOwner page, MessageRequest request) {
  Answer fallback = answerThatEnds(request.buttons);
  if (!channel) return fallback;
  return guiAsk<Answer>(channel, [request, page]() mutable {
    return showMessage(request, page());
  }, fallback, GuiCall::Question);
}

FileAnswer askFileOnPage(const GuiChannel& channel, PageOwner page, FileRequest request) {
  if (!channel) return FileAnswer{};
  return guiAsk<FileAnswer>(channel, [request, page]() mutable {
    return askFile(request, page());
  }, FileAnswer{}, GuiCall::Question);
}

int askChoiceOnPage(const GuiChannel& channel, PageOwner page, ChoiceRequest request) {
  if (!channel) return 0;
  return guiAsk<int>(channel, [request, page]() mutable {
    return showChoice(request, page());
  }, 0, GuiCall::Question);
}
