// Driving a wizard that another thread shows modally on the main thread:
// the test's main thread waits, and a step runs once the form is up.
#pragma once

#include <QApplication>
#include <QTimer>

#include <functional>

#include "ClientCoreTestSupport.h"
#include "Wizard_Form.h"

namespace clienttest {

// Runs Act once on the wizard that is shown modally next (Act ends it);
// false when none showed.
inline bool OnWizard(const std::function<void(TWizardForm*)>& Act) {
  bool done = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* wizard = qobject_cast<TWizardForm*>(QApplication::activeModalWidget());
    if (done || !wizard || !wizard->isVisible() || !wizard->CurrentPage) return;
    done = true;
    Act(wizard);
  });
  poll.start(5);
  const bool shown = WaitUntil([&] { return done; });
  poll.stop();
  return shown;
}

}  // namespace clienttest
