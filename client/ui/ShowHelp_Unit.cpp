/*
 * The hook lives in a function-local static built on first use; an empty hook is skipped.
 */
#include "ShowHelp_Unit.h"

#include <utility>

namespace {

std::function<void()>& Hook() {
  static std::function<void()> Value;
  return Value;
}

}  // namespace

void SetShowHelpHook(std::function<void()> Hook_) { Hook() = std::move(Hook_); }

void ShowApplicationHelp() {
  if (Hook()) Hook()();
}
