// The windows' part in the common UI automation channel (widgets/UiAutomation.h),
// which the helper also starts when DUSKLANE_HELPER_AUTOMATION names its
// folder: the operation's own keys at the top of state.json, the child
// controls named by their ids ("click 1"), and the verb "syscommand <n>".
#pragma once

#include <memory>

namespace nimbrel {

class AbstractWindowedOperation;

class HelperAutomation {
 public:
  // Null when the channel is off or its folder cannot be made.
  static std::unique_ptr<HelperAutomation> Create(AbstractWindowedOperation* operation);
  ~HelperAutomation();

  // Writes the state at once (when it changed).
  void Publish();

 private:
  HelperAutomation() = default;
};

}  // namespace nimbrel
