// F1 and the help buttons open the application's help through one hook,
// which the application object sets. Without a hook they do nothing. The
// context names the help page (0: the contents).
#pragma once

#include <functional>

void SetShowHelpHook(std::function<void(int Context)> Hook);
void ShowApplicationHelp(int Context = 0);
