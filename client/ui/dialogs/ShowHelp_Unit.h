// F1 and the help buttons open the application's help through one hook,
// which the application object sets. Without a hook they do nothing. The
// context names the help page (0: the contents).
#pragma once

#include <functional>

class QWidget;

void SetShowHelpHook(std::function<void(int Context)> Hook);
void ShowApplicationHelp(int Context = 0);

// The help context of a window or of a part of one (a page, a group of
// controls); 0 gives none of its own.
void SetHelpContext(QWidget* Widget, int Context);
// The context of Widget or, when it has none, of the nearest of its parents
// in its window that has one; 0 (the contents) when none has.
int HelpContextOf(const QWidget* Widget);
