// The requests that add machines to a scheduled task's machine queue or
// take them out of it. Each runs on a worker thread with the server
// interface of that thread.
#pragma once

#include <QList>
#include <QVariant>

#include "TAbstractClientServerRunnable_Unit.h"

class TBaseMachineQueueRunnable : public TAbstractClientServerRunnable {
 public:
  // The queue of the task with that server id; WaitForCompletion is passed
  // to the server. Machines are copied.
  template <typename T>
  static T* CreateForTask(int ServerID, bool WaitForCompletion, const QList<int>& Machines) {
    return new T(ServerID, WaitForCompletion, Machines);
  }

  const int ServerID;
  const QList<int> Machines;
  const bool WaitForCompletion;

 protected:
  TBaseMachineQueueRunnable(int ServerID, bool WaitForCompletion, const QList<int>& Machines)
      : ServerID(ServerID), Machines(Machines), WaitForCompletion(WaitForCompletion) {}

  // Sends the queue change when there is a task to send it for.
  void DoExecute() override;
  // The kind's call to the server.
  virtual void ApplyToQueue(int ServerID, const QList<int>& Machines) = 0;
};

class TAddToMachineQueueRunnable : public TBaseMachineQueueRunnable {
 public:
  static TAddToMachineQueueRunnable* CreateForTask(int ServerID, bool WaitForCompletion, const QList<int>& Machines) {
    return TBaseMachineQueueRunnable::CreateForTask<TAddToMachineQueueRunnable>(ServerID, WaitForCompletion,
                                                                                Machines);
  }

 protected:
  friend class TBaseMachineQueueRunnable;
  using TBaseMachineQueueRunnable::TBaseMachineQueueRunnable;
  void ApplyToQueue(int ServerID, const QList<int>& Machines) override;
};

class TRemoveFromMachineQueueRunnable : public TBaseMachineQueueRunnable {
 public:
  static TRemoveFromMachineQueueRunnable* CreateForTask(int ServerID, bool WaitForCompletion,
                                                        const QList<int>& Machines) {
    return TBaseMachineQueueRunnable::CreateForTask<TRemoveFromMachineQueueRunnable>(ServerID, WaitForCompletion,
                                                                                     Machines);
  }

 protected:
  friend class TBaseMachineQueueRunnable;
  using TBaseMachineQueueRunnable::TBaseMachineQueueRunnable;
  void ApplyToQueue(int ServerID, const QList<int>& Machines) override;
};

// The machines as the server reads them: one Integer each, in order; Null
// for none.
QVariant MachineQueuePayload(const QList<int>& Machines);
