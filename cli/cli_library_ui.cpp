#include "cli/cli_library_ui.h"

#include <cstdio>
#include <cstring>

#include "cli/cli_common.h"
#include "cli/cli_interrupt.h"
#include "library/library_ui.h"

namespace {

struct CliLibraryState {
  CliLibraryOptions options;
  bool complained = false;
  // The bar shows work only while the controls are off and, in an Apply,
  // until its writes end; otherwise it shows how full the library is.
  bool following = false;
  bool applyStopShown = false;
};

CliLibraryState state;

void setBar(int position) {
  if (state.following) showCliProgress(static_cast<float>(position) / 100.0f);
  // Progress nobody can read any more stops an Apply as Ctrl+C does.
  outputFailed();
}

void setEditing(bool enabled) {
  state.following = !enabled;
  if (state.following) {
    beginProgress(state.options.progressLabel);
  } else {
    endProgress();
  }
}

void setApply(bool, const char* text) {
  bool stop = std::strcmp(text, "Stop") == 0;
  if (state.applyStopShown && !stop) {
    state.following = false;
    endProgress();
  }
  state.applyStopShown = stop;
}

Answer askMessage(MessageRequest request) {
  if (request.buttons == MessageButtons::YesNo) {
    // The one question of these engines: an existing file to save over.
    std::string target = state.options.target;
    if (state.options.overwrite) return Answer::Yes;
    if (!inputIsTerminal()) {
      cliError("'%s' exists; give --force to overwrite it", target.c_str());
    } else if (askYes("'" + target + "': " + request.text)) {
      return Answer::Yes;
    } else {
      cliError("'%s' kept; nothing was saved", target.c_str());
    }
    state.complained = true;
    return Answer::No;
  }
  cliError("%s", request.text.c_str());
  state.complained = true;
  return answerThatEnds(request.buttons);
}

FileAnswer askFile(FileRequest) {
  FileAnswer answer;
  answer.accepted = !state.options.target.empty();
  answer.path = state.options.target;
  answer.paths = {answer.path};
  return answer;
}

void refused(const std::string& reason) {
  cliError("%s", reason.c_str());
  state.complained = true;
}

void told(const std::string& sentence) { std::fprintf(stderr, "%s\n", sentence.c_str()); }

const LibraryUi kCliUi{
    .setBar = setBar,
    .setEditing = setEditing,
    .setApply = setApply,
    .askMessage = askMessage,
    .askFile = askFile,
    .refused = refused,
    .told = told,
};

}  // namespace

void useCliLibraryUi(const CliLibraryOptions& options) {
  state = CliLibraryState{};
  state.options = options;
  setLibraryUi(&kCliUi);
}

bool cliLibraryComplained() { return state.complained; }
