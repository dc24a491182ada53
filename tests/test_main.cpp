// One test program for core and GUI tests alike. Without a display the
// offscreen Qt platform is used.

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyleFactory>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/settings.h"
#include "device/gadget_lock.h"
#include "side_builder.h"

int main(int argc, char** argv) {
  // Only X11 and Wayland systems tell through the environment whether there
  // is a display; elsewhere there always is one.
#if defined(__unix__) && !defined(__APPLE__)
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  // No test touches the settings of the user who runs them; tests that use
  // settings point them at a folder of their own as well.
  std::string settings = freshFolder("settings-" + std::to_string(QCoreApplication::applicationPid()));
  setSettingsFolder(settings);
  // So do the programs the tests start (lorikeet-cli).
  qputenv("LORIKEET_SETTINGS", QByteArray::fromStdString(settings));
  // Test programs run side by side, each with its own virtual gadget of the
  // same serial number: each locks it in a folder of its own.
  setLockFolder(settings);
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  resetSettings();
  releaseGadgetLock();
  std::filesystem::remove_all(settings);
  removeRunFolder();
  return result;
}
