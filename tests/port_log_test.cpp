// The drive's log through its port, with the lines of the layers below it.

#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "drive/port_log.h"

namespace {

std::string sunk;
void keep(const char* text) { sunk.append("[").append(text).append("]"); }

struct PortLogTest : testing::Test {
  void SetUp() override {
    resetLog();
    sunk.clear();
    setLogSink(keep);
  }
  void TearDown() override { resetLog(); }

  // A port that keeps its log lines, marked with its name.
  Port keepingPort(const std::string& name) {
    Port port;
    port.tell = [this, name](const PortEvent& event) {
      if (const auto* line = std::get_if<LogLine>(&event)) told.append(name).append(":").append(line->text);
    };
    return port;
  }
  std::string told;
};

TEST_F(PortLogTest, TheSinksLinesReachThePortInTheirPlaceWhileTheScopeLives) {
  Port port = keepingPort("p");
  logMessage("before\n");
  {
    PortLogScope scope(port);
    portLogf(port, "Reading %d...\n", 1);
    logMessage("Disk header missing\n");  // as the decoder says it
    portLog(port, "Disk decode error.\n");
  }
  logMessage("after\n");
  EXPECT_EQ(told, "p:Reading 1...\np:Disk header missing\np:Disk decode error.\n");
  EXPECT_EQ(sunk, "[before\n][after\n]");
}

TEST_F(PortLogTest, NestedScopesGiveBackTheOuterPort) {
  Port outer = keepingPort("outer");
  Port inner = keepingPort("inner");
  {
    PortLogScope outerScope(outer);
    {
      PortLogScope innerScope(inner);
      logMessage("1\n");
    }
    logMessage("2\n");
    logToThreadPort("trace\n");  // the trace tap of a write's converter
  }
  EXPECT_EQ(told, "inner:1\nouter:2\nouter:trace\n");
  EXPECT_EQ(currentLogSink(), &keep);
}

TEST_F(PortLogTest, LinesAreCutAsTheLogCutsThem) {
  Port port = keepingPort("p");
  portLogf(port, "%s", std::string(300, 'x').c_str());
  EXPECT_EQ(told, std::string("p:").append(255, 'x'));
  // A port that shows nothing takes the line all the same.
  portLogf(Port{}, "%s\n", "nowhere");
  EXPECT_EQ(sunk, "");
}

}  // namespace
