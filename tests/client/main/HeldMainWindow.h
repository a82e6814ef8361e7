// The console's main window made in a test's own process as the start-up
// makes it, but without its first connection: there is no server here.
#pragma once

#include <QEvent>
#include <QObject>

#include "ShutdownMain_Form.h"

namespace test {

// Installed on the main window, it holds back the message that would start
// the first connection.
class THoldInitialization : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* Event) override {
    return Event->type() == TWindowMessageEvent::EventType(WM_INITIALIZE_APPLICATION);
  }
};

}  // namespace test
