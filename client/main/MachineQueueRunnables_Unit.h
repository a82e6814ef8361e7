// The requests that add machines to a scheduled task's machine queue or
// take them out of it. Each runs on a worker thread with the server
// interface of that thread.
#pragma once

#include <QList>

#include "ClientSchedulePayloads_Unit.h"
#include "TAbstractClientServerRunnable_Unit.h"

class TBaseMachineQueueRunnable : public TAbstractClientServerRunnable {
 public:
  // The queue of the task with that server id; WaitForCompletion is passed
  // to the server. Machines are copied.
  template <typename T>
  static T* CreateForTask(int ServerID, bool WaitForCompletion, const QList<int>& Machines) {
    return new T(TTaskTarget{ServerID, 0}, WaitForCompletion, false, Machines);
  }
  // The queue of a task of the schedule view: with CreateOccurrence the
  // occurrence at Target's start first gets a record of its own (made when
  // the runnable runs), otherwise the queue is that of the stored task (of
  // the recurring task for an occurrence).
  template <typename T>
  static T* Create(const TTaskTarget& Target, bool WaitForCompletion, bool CreateOccurrence,
                   const QList<int>& Machines) {
    return new T(Target, WaitForCompletion, CreateOccurrence, Machines);
  }

  const TTaskTarget Target;
  // -1 until known: an occurrence's own record is made first.
  int ServerID;
  const QList<int> Machines;
  const bool CreateOccurrence;
  const bool WaitForCompletion;

 protected:
  TBaseMachineQueueRunnable(const TTaskTarget& Target, bool WaitForCompletion, bool CreateOccurrence,
                            const QList<int>& Machines)
      : Target(Target),
        ServerID(CreateOccurrence ? -1 : Target.ServerID),
        Machines(Machines),
        CreateOccurrence(CreateOccurrence),
        WaitForCompletion(WaitForCompletion) {}

  // Makes the occurrence's own record on the main thread when asked to,
  // then sends the queue change when there is a task to send it for.
  void DoExecute() override;
  // The kind's call to the server.
  virtual void ApplyToQueue(int ServerID, const QList<int>& Machines) = 0;
  // Main thread: the server id of the record made for the occurrence of
  // the recurring task at Target's start, which becomes the schedule view's
  // selection; -1 when the task is gone or the server refused the record.
  int CreateOccurrenceRecord();
};

class TAddToMachineQueueRunnable : public TBaseMachineQueueRunnable {
 public:
  static TAddToMachineQueueRunnable* CreateForTask(int ServerID, bool WaitForCompletion, const QList<int>& Machines) {
    return TBaseMachineQueueRunnable::CreateForTask<TAddToMachineQueueRunnable>(ServerID, WaitForCompletion,
                                                                                Machines);
  }
  static TAddToMachineQueueRunnable* Create(const TTaskTarget& Target, bool WaitForCompletion, bool CreateOccurrence,
                                            const QList<int>& Machines) {
    return TBaseMachineQueueRunnable::Create<TAddToMachineQueueRunnable>(Target, WaitForCompletion, CreateOccurrence,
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
  static TRemoveFromMachineQueueRunnable* Create(const TTaskTarget& Target, bool WaitForCompletion,
                                                 bool CreateOccurrence, const QList<int>& Machines) {
    return TBaseMachineQueueRunnable::Create<TRemoveFromMachineQueueRunnable>(Target, WaitForCompletion,
                                                                              CreateOccurrence, Machines);
  }

 protected:
  friend class TBaseMachineQueueRunnable;
  using TBaseMachineQueueRunnable::TBaseMachineQueueRunnable;
  void ApplyToQueue(int ServerID, const QList<int>& Machines) override;
};
