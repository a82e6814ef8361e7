// The progress manager: groups the top-level monitors of the commands that
// show their progress in named scopes and hands the changes of every refresh
// tick to its visualizers.
#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <vector>

#include "TAbstractProgressMonitor_Unit.h"
#include "TInterface_Unit.h"
#include "TUITimer_Unit.h"
#include "win/Handles.h"

using TProgressMonitorList = std::vector<TAbstractProgressMonitor*>;

class IProgressVisualizer {
 public:
  virtual ~IProgressVisualizer() = default;
  // The monitors shown now, once, when the visualizer is added.
  virtual void Initialize(const TProgressMonitorList& Current) = 0;
  virtual void Changed(const TProgressMonitorList& Added, const TProgressMonitorList& Modified,
                       const TProgressMonitorList& Removed) = 0;
  // The provider's root monitor, after every Changed.
  virtual void RootChanged(TAbstractProgressMonitor* Root) = 0;
};

class TVisualProgressProvider : public TInterface {
 public:
  TVisualProgressProvider();
  ~TVisualProgressProvider() override;

  virtual void NotifyVisualizers();
  virtual TAbstractProgressMonitor* GetRootMonitor() = 0;

  void AddVisualizer(IProgressVisualizer* Visualizer);
  void RemoveVisualizer(IProgressVisualizer* Visualizer);
  void CancelAll();

 protected:
  TProgressMonitorList Current;
  TProgressMonitorList Added;
  TProgressMonitorList Modified;
  TProgressMonitorList Removed;
  std::vector<IProgressVisualizer*> Visualizers;
  TLock ProviderLock;
};

class TProgressScope : public TVisualProgressProvider {
 public:
  // Takes Root over; any change that reaches it marks the scope changed.
  TProgressScope(const QString& Name, TScopeRootProgressMonitor* Root);
  ~TProgressScope() override;

  void NotifyVisualizers() override;
  TAbstractProgressMonitor* GetRootMonitor() override { return Root.get(); }

  const QString& GetName() const { return Name; }
  void AddMonitor(TAbstractProgressMonitor* Monitor);
  void RemoveMonitor(TAbstractProgressMonitor* Monitor);
  void MarkChanged();
  void CollectChanges(TProgressMonitorList& AllAdded, TProgressMonitorList& AllModified,
                      TProgressMonitorList& AllRemoved);
  // Releases every monitor a visualizer may still hold.
  void ReleaseAll();

 private:
  friend class TProgressManager;
  QString Name;
  std::unique_ptr<TScopeRootProgressMonitor> Root;
  TProgressMonitorList Monitors;
  TLock ScopeLock;
  std::atomic<bool> Changed{false};
  bool ChangedThisTick = false;
};

class TProgressManager : public TVisualProgressProvider, public ITimerListener {
 public:
  TProgressManager();
  // Releases every monitor it holds, so that no command waits for a tick
  // that will not come.
  ~TProgressManager() override;

  static TProgressManager* Instance();
  static TProgressManager* CreateProgressManager();
  static void FreeProgressManager();

  // Makes the scopes; the base makes "Default". Called once, after construction.
  virtual void CreateScopes();
  TAbstractProgressMonitor* GetRootMonitor() override { return &Total; }
  void OnTimer() override;

  void RegisterMonitor(TAbstractProgressMonitor* Monitor);
  void UnregisterMonitor(TAbstractProgressMonitor* Monitor);
  void MonitorChanged(TAbstractProgressMonitor* Monitor);
  TProgressScope* FindScope(const QString& Name);

 protected:
  TTotalProgressMonitor Total;
  std::vector<std::unique_ptr<TProgressScope>> Scopes;
};

// The progress-manager class a program may set before its managers are made.
using TProgressManagerClass = std::unique_ptr<TProgressManager> (*)();
void SetProgressManagerClass(TProgressManagerClass Class);
