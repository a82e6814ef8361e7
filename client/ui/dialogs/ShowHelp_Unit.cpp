/*
 * Keeps the help hook in a function-local static, set by SetShowHelpHook and called by
 * ShowApplicationHelp, and stores each widget's help context as a Qt dynamic property.
 */
#include "ShowHelp_Unit.h"

#include <QVariant>
#include <QWidget>

#include <utility>

namespace {

constexpr char kHelpContextProperty[] = "helpContext";

std::function<void(int)>& Hook() {
  static std::function<void(int)> Value;
  return Value;
}

}  // namespace

void SetShowHelpHook(std::function<void(int)> Hook_) { Hook() = std::move(Hook_); }

void ShowApplicationHelp(int Context) {
  if (Hook()) Hook()(Context);
}

void SetHelpContext(QWidget* Widget, int Context) { Widget->setProperty(kHelpContextProperty, Context); }

int HelpContextOf(const QWidget* Widget) {
  // The walk stops at the widget's window, so a dialog never takes the context of the window that
  // owns it.
  for (const QWidget* w = Widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
    if (const int context = w->property(kHelpContextProperty).toInt()) return context;
  return 0;
}
