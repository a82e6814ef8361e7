// The process of an in-process test of the client's sinks: the Qt
// application (its main thread is the client's main thread), COM, the
// client's class registrations and the server's type library from
// TARNHUB_EXE, which every sink needs.
#pragma once

#include <QApplication>

#include <chrono>
#include <functional>
#include <thread>

#include "ClientTestProcess.h"
#include "NoTypeInfo.h"
#include "TInterface_Unit.h"
#include "Tarnhub_TLB.h"
#include "TCOMClient_Unit.h"
#include "com/ComRuntime.h"

namespace sinktest {

inline void StartProcess() { test::StartClientProcess(); }

// Waits for Condition while the main thread's events run.
inline bool WaitUntil(const std::function<bool()>& Condition, int Milliseconds = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The server's progress visualizer as the progress sink sees it: the
// running operations it hands over at first, and the sinks it accepts.
class TFakeVisualizer : public TInterfacedObjectEx, public ISrvProgressVisualizer, public ICallbacksAcceptor {
 public:
  TFakeVisualizer() : TInterfacedObjectEx(true) {}
  TINTERFACEDOBJECT_IMPLEMENTS(ISrvProgressVisualizer, ICallbacksAcceptor)

  DUSKLANE_NO_TYPE_INFO

  HRESULT GetInitData(QVariant* ARunningProgresses) override {
    *ARunningProgresses = Running;
    return S_OK;
  }
  HRESULT CancelTasks(const QVariant&) override { return E_NOTIMPL; }
  HRESULT Connect(LONG, const QString&, IUnknown*) override { return S_OK; }
  HRESULT Disconnect(LONG, const QString&) override { return S_OK; }

  QVariant Running;
};

}  // namespace sinktest
