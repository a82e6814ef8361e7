// Progress monitors: nodes with a percentage, a status text and canceled and
// finished flags, linked into a tree whose top shows the overall state.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "TLockGuard_Unit.h"
#include "win/Handles.h"

class TAbstractCommand;

struct TProgressData {
  QString Caption;
  double Percent = 0;
  QString Text;
};

class TAbstractProgressMonitor {
 public:
  TAbstractProgressMonitor();
  // Frees the children.
  virtual ~TAbstractProgressMonitor();
  TAbstractProgressMonitor(const TAbstractProgressMonitor&) = delete;
  TAbstractProgressMonitor& operator=(const TAbstractProgressMonitor&) = delete;

  virtual void GetProgressData(TProgressData& Data);
  virtual void Cancel();
  virtual void AddChild(TAbstractProgressMonitor* Child);
  virtual void RemoveChild(TAbstractProgressMonitor* Child);
  virtual QString GetScopeName();
  virtual void UpdateProgress(const QString& Text, TAbstractProgressMonitor* Source, double Percent);
  virtual void NotifyParent(TAbstractProgressMonitor* Source, double Delta);
  virtual double GetChildShare(TAbstractProgressMonitor* Child, double Delta);
  virtual QString GetChildStatusText(TAbstractProgressMonitor* Child);

  void ChildProgressChanged(TAbstractProgressMonitor* Child, TAbstractProgressMonitor* Source, double Delta);
  void SetProgress(const QString& Text, double Percent) { UpdateProgress(Text, this, Percent); }
  void Start() { UpdateProgress(QStringLiteral("Running..."), this, 0); }
  void Finish();
  void SetCanceled();
  bool IsCanceled() const { return Canceled.load(); }
  // How many cancels have reached the monitor (its own, or its parent's,
  // each counts once): a cancel asked for again is told apart from the
  // first, after which IsCanceled stays true.
  std::uint32_t GetCancelRequests() const { return CancelRequests.load(); }
  bool IsFinished();
  double GetPercent();
  QString GetText();
  TAbstractProgressMonitor* FirstUnfinishedChild();
  TAbstractProgressMonitor* GetParent();
  void SetParent(TAbstractProgressMonitor* Value);
  int GetChildrenCount();

  // The hand-shake with the visualizers: in use from the tick that first
  // reports the monitor until the tick that reports it removed.
  void MarkInUse() { ResetEvent(ReleaseEvent); }
  void MarkReleased() { SetEvent(ReleaseEvent); }
  void WaitForRelease() { WaitForSingleObject(ReleaseEvent, INFINITE); }
  bool IsInUse() { return WaitForSingleObject(ReleaseEvent, 0) != WAIT_OBJECT_0; }

  // Called with the source monitor of every change; the scope sets it on its root.
  std::function<void(TAbstractProgressMonitor* Source)> OnChange;

 protected:
  double Percent = 0;
  QString Text;
  std::atomic<bool> Canceled{false};
  std::atomic<std::uint32_t> CancelRequests{0};
  TAbstractProgressMonitor* Parent = nullptr;
  std::vector<TAbstractProgressMonitor*> Children;
  bool Finished = false;
  int ChildCount = 0;
  HANDLE ReleaseEvent;
  // Children before this index have finished: they mostly finish in the
  // order they were added, so the search for the first unfinished one
  // starts here. Back to 0 when a child leaves or turns unfinished again.
  std::size_t FinishedBefore = 0;
  // Finished := Value; an unfinished monitor tells its parent's search.
  void SetFinished(bool Value);
};

// The one lock that guards the links between monitors and every change that
// travels along them; recursive for its owner.
TLock& ProgressLock();

class TCmdProgressMonitor : public TAbstractProgressMonitor {
 public:
  explicit TCmdProgressMonitor(TAbstractCommand* Command) : Command(Command) {}
  void GetProgressData(TProgressData& Data) override;
  // The command is freed before the parent monitor that owns this one; the
  // caption stays.
  void CommandFreed(const QString& Name);

 private:
  TAbstractCommand* Command;
  QString Caption;
};

class TBaseTotalProgressMonitor : public TAbstractProgressMonitor {
 public:
  void GetProgressData(TProgressData& Data) override;
  void Cancel() override;
  QString GetChildStatusText(TAbstractProgressMonitor* Child) override;
  // Leaves the children to their owners.
  void DetachChildren();
};

class TTotalProgressMonitor : public TBaseTotalProgressMonitor {
 public:
  void AddScopeRoot(TAbstractProgressMonitor* Root) { AddChild(Root); }
  void RemoveScopeRoot(TAbstractProgressMonitor* Root);
};

class TScopeRootProgressMonitor : public TBaseTotalProgressMonitor {
 public:
  explicit TScopeRootProgressMonitor(TTotalProgressMonitor* Total) : Total(Total) {}
  void AddChild(TAbstractProgressMonitor* Child) override;
  void RemoveChild(TAbstractProgressMonitor* Child) override;

 private:
  TTotalProgressMonitor* Total;
};
