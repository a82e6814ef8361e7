// Telling the window manager's changes of a window's state from the program's
// own.
//
// A top-level window's state changes from two sides. The program sets it
// (QWidget::setWindowState), and the windowing system reports each such
// request again later, sometimes after further requests, so that a report can
// show a state the program has already left. The window manager (a title-bar
// button, a task-bar click) changes it too, and the window hears of that only
// through the same reports. TWindowManagerStates keeps the program's requests
// that have not been reported yet, oldest first: a report takes off the
// request it answers (and any older ones the system passed over), and a report
// that answers none is the window manager's.
#pragma once

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>

class QWidget;
class QWindow;

class TWindowManagerStates : public QObject {
 public:
  // Watches Window (a top-level widget), and is freed with it. Minimized
  // runs, inside the widget's state-change notice, each time the window
  // manager minimizes a window that was not minimized.
  TWindowManagerStates(QWidget* Window, std::function<void()> Minimized);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void WatchWindowHandle();

  QWidget* FWindow;
  QPointer<QWindow> FHandle;
  std::function<void()> FMinimized;
  // The states the program asked for and the system has not reported yet.
  std::deque<Qt::WindowStates> FPending;
  // The report being delivered answers none of them.
  bool FWindowManagerReport = false;
};
