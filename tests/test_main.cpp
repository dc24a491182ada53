// One test program for core and GUI tests alike. Without a display the
// offscreen Qt platform is used.

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyleFactory>
#include <cstdlib>

int main(int argc, char** argv) {
  // Only X11 and Wayland systems tell through the environment whether there
  // is a display; elsewhere there always is one.
#if defined(__unix__) && !defined(__APPLE__)
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
