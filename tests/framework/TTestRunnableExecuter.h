// The runnable executer of the test programs: Synchronize is a blocking
// queued call into the main thread's event loop.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <exception>

#include "TAbstractRunnable_Unit.h"

class TTestRunnableExecuter : public TRunnableExecuter {
 public:
  using TRunnableExecuter::TRunnableExecuter;

  DWORD Synchronize(const TSynchronizeProc& Proc, void* Arg) override {
    DWORD result = 0;
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
          try {
            result = Proc(Arg);
          } catch (...) {
            failure = std::current_exception();
          }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
    return result;
  }
};
