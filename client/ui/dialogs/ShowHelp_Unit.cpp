#include "ShowHelp_Unit.h"

#include <utility>

namespace {

std::function<void(int)>& Hook() {
  static std::function<void(int)> Value;
  return Value;
}

}  // namespace

void SetShowHelpHook(std::function<void(int)> Hook_) { Hook() = std::move(Hook_); }

void ShowApplicationHelp(int Context) {
  if (Hook()) Hook()(Context);
}
