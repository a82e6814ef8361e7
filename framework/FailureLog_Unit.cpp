#include "FailureLog_Unit.h"

#include "Exception_Unit.h"
#include "TBaseApplication_Unit.h"

void LogCaughtFailure(const QString& Operation, const QString& Message) {
  TBaseLogManager* log = LogManager();
  if (!log) return;
  const QString text = Message.arg(CurrentExceptionMessage());
  try {
    log->LogError(Operation, text);
  } catch (...) {
    // The log itself failed: there is nowhere left to tell.
  }
}
