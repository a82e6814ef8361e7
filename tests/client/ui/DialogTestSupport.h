// Running modal dialogs in tests: the one QApplication (TestApplication.h), and a
// way to act on a modal dialog once it is up while the code under test waits
// in its exec().
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <ostream>

#include "TestApplication.h"

inline void PrintTo(const QString& Text, std::ostream* Stream) { *Stream << '"' << Text.toStdString() << '"'; }

namespace test {

// While it lives, calls Act with the newest modal dialog as soon as one is
// visible, once. Act runs inside that dialog's event loop.
class OnModal {
 public:
  explicit OnModal(std::function<void(QWidget*)> Act) {
    QObject::connect(&Poll, &QTimer::timeout, [this, Act = std::move(Act)] {
      QWidget* Modal = QApplication::activeModalWidget();
      if (Modal == nullptr || !Modal->isVisible()) return;
      Poll.stop();
      Act(Modal);
    });
    Poll.start(5);
  }

 private:
  QTimer Poll;
};

}  // namespace test
