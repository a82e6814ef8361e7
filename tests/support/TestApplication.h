// The one QApplication of a test process.
#pragma once

#include <QApplication>

#include <stdlib.h>

namespace test {

// The test process's QApplication, made on the first call (unless something
// else made one before): offscreen and at a scale of one, so that sizes and
// pictures do not depend on the screen.
inline QApplication* App() {
  static QApplication* app = [] {
    if (auto* made = qobject_cast<QApplication*>(QCoreApplication::instance())) return made;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    static int argc = 1;
    static char name[] = "dusklane_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return app;
}

}  // namespace test
