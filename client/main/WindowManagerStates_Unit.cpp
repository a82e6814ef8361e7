#include "WindowManagerStates_Unit.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <algorithm>

namespace {

// Requests the system never reports (a minimize where no window manager
// runs) would pile up; the oldest go beyond this many.
constexpr std::size_t kMaxPending = 32;

}  // namespace

TWindowManagerStates::TWindowManagerStates(QWidget* Window, std::function<void()> Minimized)
    : QObject(Window), FWindow(Window), FMinimized(std::move(Minimized)) {
  FWindow->installEventFilter(this);
  WatchWindowHandle();
}

// The reports reach the widget's system window first; it exists once the
// widget is created, which a state request and a show both do.
void TWindowManagerStates::WatchWindowHandle() {
  QWindow* handle = FWindow->windowHandle();
  if (!handle || handle == FHandle) return;
  FHandle = handle;
  FHandle->installEventFilter(this);
}

bool TWindowManagerStates::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() != QEvent::WindowStateChange && Event->type() != QEvent::Show) return false;
  if (Watched == FWindow) {
    WatchWindowHandle();
    if (Event->type() != QEvent::WindowStateChange) return false;
    if (!Event->spontaneous()) {
      // The program's request: the system is asked for the state without
      // the activation.
      FPending.push_back(FWindow->windowState() & ~Qt::WindowActive);
      if (FPending.size() > kMaxPending) FPending.pop_front();
    } else if (FWindowManagerReport && FWindow->isMinimized() &&
               !(static_cast<QWindowStateChangeEvent*>(Event)->oldState() & Qt::WindowMinimized) && FMinimized) {
      FMinimized();
    }
  } else if (Watched == FHandle && Event->type() == QEvent::WindowStateChange && Event->spontaneous()) {
    // The system's report: the window already holds the reported state.
    const Qt::WindowStates reported = FHandle->windowStates();
    const auto answered = std::find_if(FPending.begin(), FPending.end(), [reported](Qt::WindowStates Requested) {
      return Requested.toInt() == reported.toInt();
    });
    FWindowManagerReport = answered == FPending.end();
    if (!FWindowManagerReport) FPending.erase(FPending.begin(), answered + 1);
  }
  return false;
}
