// F1 and the help buttons open the application's help through one hook,
// which the application object sets. Without a hook they do nothing.
#pragma once

#include <functional>

void SetShowHelpHook(std::function<void()> Hook);
void ShowApplicationHelp();
