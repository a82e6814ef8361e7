/*
 * Runs a step on the main thread for a caller on any thread and raises its failure in the caller;
 * Synchronize passes its procedure's result back the same way.
 */
#include "TClientRunnableExecuter_Unit.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <exception>

#include "Exception_Unit.h"

void SynchronizeWithMainThread(const std::function<void()>& Step) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) throw Exception(QStringLiteral("The application does not run."));
  // On the main thread a blocking queued call would wait on itself, so Step runs directly.
  if (QThread::currentThread() == app->thread()) {
    Step();
    return;
  }
  std::exception_ptr failure;
  QMetaObject::invokeMethod(
      app,
      [&] {
        try {
          Step();
        } catch (...) {
          // Caught here because an exception cannot cross the event loop; it is raised again
          // below.
          failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (failure) std::rethrow_exception(failure);
}

DWORD TClientRunnableExecuter::Synchronize(const TSynchronizeProc& Proc, void* Arg) {
  DWORD result = 0;
  SynchronizeWithMainThread([&] { result = Proc(Arg); });
  return result;
}
