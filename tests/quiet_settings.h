#pragma once
// Settings of a test's own for tests that open the main window: a fresh
// folder in which the update check is switched off, so that no window a test
// opens asks the network.

#include <string>

class QuietSettings {
 public:
  void enter(const std::string& name);
  // Closes the keys, goes back to the folder used before and removes this one.
  void leave();

 private:
  std::string folder_;
  std::string previous_;
};
