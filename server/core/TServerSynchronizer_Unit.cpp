/*
 * Lets worker threads run a procedure on the main thread and wait for it. Synchronize queues a
 * request that lives on the caller's stack, starts the main thread's timer through a queued call
 * and blocks on the request's event. Each tick serves the oldest request, keeps its result or
 * exception and sets the event; a tick that finds the queue empty stops the timer. The list lock
 * guards the queue on both sides.
 */
#include "TServerSynchronizer_Unit.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include "Exception_Unit.h"
#include "TLockGuard_Unit.h"

namespace {
TServerSynchronizer* g_synchronizer = nullptr;

bool OnMainThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}
}  // namespace

TServerSynchronizer* GetServerSynchronizer() { return g_synchronizer; }
void SetServerSynchronizer(TServerSynchronizer* Synchronizer) { g_synchronizer = Synchronizer; }

TServerSynchronizer::TServerSynchronizer() {
  if (!OnMainThread()) throw Exception(QStringLiteral("Server Synchronizer must be created in main thread"));
  ListLock = CreateLock();
  Timer = std::make_unique<QTimer>();
  Timer->setTimerType(Qt::PreciseTimer);
  Timer->setInterval(Interval);
  QObject::connect(Timer.get(), &QTimer::timeout, [this] { Tick(); });
}

TServerSynchronizer::~TServerSynchronizer() {
  Timer.reset();
  CloseHandle(ListLock);
}

DWORD TServerSynchronizer::Synchronize(const TSynchronizeProc& Proc, void* Arg) {
  // Waiting here would block the very loop whose timer serves the queue, so the main thread calls
  // Proc itself.
  if (OnMainThread()) return Proc(Arg);
  TRequest request;
  request.Proc = &Proc;
  request.Arg = Arg;
  request.Done = CreateManualEvent(false);
  {
    TLockGuard guard(ListLock);
    Pending.push_back(&request);
    // The timer belongs to the main thread: it is started there.
    QMetaObject::invokeMethod(Timer.get(), qOverload<>(&QTimer::start), Qt::QueuedConnection);
  }
  WaitForSingleObject(request.Done, INFINITE);
  CloseHandle(request.Done);
  if (request.Failure) std::rethrow_exception(request.Failure);
  return request.Result;
}

void TServerSynchronizer::Tick() {
  TLockGuard guard(ListLock);
  if (Pending.empty()) {
    Timer->stop();
    return;
  }
  TRequest* request = Pending.front();
  Pending.pop_front();
  try {
    request->Result = (*request->Proc)(request->Arg);
  } catch (...) {
    request->Failure = std::current_exception();
  }
  SetEvent(request->Done);
}

int TServerSynchronizer::PendingCount() {
  TLockGuard guard(ListLock);
  return static_cast<int>(Pending.size());
}
