// The requests that add machines to a scheduled task's machine queue or
// take them out of it. Each runs on a worker thread with the server
// interface of that thread.
#pragma once

#include <QList>

#include "TAbstractClientServerRunnable_Unit.h"

class TcxSchedulerEvent;

class TBaseMachineQueueRunnable : public TAbstractClientServerRunnable {
 public:
  // The queue of the task with that server id; WaitForCompletion is passed
  // to the server. Machines are copied.
  template <typename T>
  static T* CreateForTask(int ServerID, bool WaitForCompletion, const QList<int>& Machines) {
    return new T(nullptr, ServerID, WaitForCompletion, false, Machines);
  }
  // The queue of Event (not owned), whose server id is taken when the
  // runnable runs: with CreateOccurrence the occurrence first gets a record
  // of its own, otherwise the queue is that of the stored task (of the
  // recurring task for an occurrence).
  template <typename T>
  static T* Create(TcxSchedulerEvent* Event, bool WaitForCompletion, bool CreateOccurrence,
                   const QList<int>& Machines) {
    return new T(Event, -1, WaitForCompletion, CreateOccurrence, Machines);
  }

  TcxSchedulerEvent* const Event;
  // -1 until known.
  int ServerID;
  const QList<int> Machines;
  const bool CreateOccurrence;
  const bool WaitForCompletion;

 protected:
  TBaseMachineQueueRunnable(TcxSchedulerEvent* Event, int ServerID, bool WaitForCompletion, bool CreateOccurrence,
                            const QList<int>& Machines)
      : Event(Event),
        ServerID(ServerID),
        Machines(Machines),
        CreateOccurrence(CreateOccurrence),
        WaitForCompletion(WaitForCompletion) {}

  // Finds the task's server id on the main thread when an event was given,
  // then sends the queue change when there is a task to send it for.
  void DoExecute() override;
  // The kind's call to the server.
  virtual void ApplyToQueue(int ServerID, const QList<int>& Machines) = 0;
  // Main thread: the server id of Event, making the occurrence's own record
  // first when asked to; -1 when there is none.
  int ResolveServerID();
};

class TAddToMachineQueueRunnable : public TBaseMachineQueueRunnable {
 public:
  static TAddToMachineQueueRunnable* CreateForTask(int ServerID, bool WaitForCompletion, const QList<int>& Machines) {
    return TBaseMachineQueueRunnable::CreateForTask<TAddToMachineQueueRunnable>(ServerID, WaitForCompletion,
                                                                                Machines);
  }
  static TAddToMachineQueueRunnable* Create(TcxSchedulerEvent* Event, bool WaitForCompletion, bool CreateOccurrence,
                                            const QList<int>& Machines) {
    return TBaseMachineQueueRunnable::Create<TAddToMachineQueueRunnable>(Event, WaitForCompletion, CreateOccurrence,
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
  static TRemoveFromMachineQueueRunnable* Create(TcxSchedulerEvent* Event, bool WaitForCompletion,
                                                 bool CreateOccurrence, const QList<int>& Machines) {
    return TBaseMachineQueueRunnable::Create<TRemoveFromMachineQueueRunnable>(Event, WaitForCompletion,
                                                                              CreateOccurrence, Machines);
  }

 protected:
  friend class TBaseMachineQueueRunnable;
  using TBaseMachineQueueRunnable::TBaseMachineQueueRunnable;
  void ApplyToQueue(int ServerID, const QList<int>& Machines) override;
};
