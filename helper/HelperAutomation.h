// The test-only automation channel of the windows: off unless
// DUSKLANE_HELPER_AUTOMATION names a folder. Then <folder>/<pid>/ (mode
// 0700) holds state.json, replaced whole at every change, and the Unix
// socket "control" (owner only), which takes one command a line
// ("click <id>", "syscommand <n>") and answers "ok" or "error <why>".
#pragma once

#include <QLocalServer>
#include <QString>
#include <memory>

namespace nimbrel {

class AbstractWindowedOperation;

class HelperAutomation {
 public:
  // Null when the channel is off or its folder cannot be made.
  static std::unique_ptr<HelperAutomation> Create(AbstractWindowedOperation* operation);
  ~HelperAutomation();

  void Publish();

 private:
  HelperAutomation(AbstractWindowedOperation* operation, const QString& folder);
  QString Run(const QString& command);

  AbstractWindowedOperation* operation_;
  QString folder_;
  QLocalServer server_;
};

}  // namespace nimbrel
