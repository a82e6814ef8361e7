/*
 * Keeps the top-level monitors of commands in named scopes and, on each timer tick, turns what
 * changed into added, modified and removed lists for visualizers. A monitor registered through the
 * manager goes to the scope its scope name picks, and the scope hangs it under its root when it
 * has no parent; changes that reach the root flag the scope. OnTimer reads the flags and has each
 * flagged scope compare its monitors with what it last reported. It merges the results without
 * duplicates and notifies the manager's visualizers, then each flagged scope's, which then marks
 * its removed monitors released.
 */
#include "TProgressManager_Unit.h"

#include <algorithm>

#include "Exception_Unit.h"
#include "TLockGuard_Unit.h"

namespace {

// Set by CreateProgressManager and cleared by FreeProgressManager; null outside that span.
TProgressManager* g_progressManager = nullptr;
// Null until SetProgressManagerClass is called; CreateProgressManager then uses it in place of the
// base class.
TProgressManagerClass g_progressManagerClass = nullptr;

bool Contains(const TProgressMonitorList& List, TAbstractProgressMonitor* Monitor) {
  return std::find(List.begin(), List.end(), Monitor) != List.end();
}

// Keeps To free of duplicates in order of first appearance, so a monitor reported by two scopes is
// listed once: To {a} and From {b, a, c} give {a, b, c}.
void AppendNew(TProgressMonitorList& To, const TProgressMonitorList& From) {
  for (TAbstractProgressMonitor* monitor : From)
    if (!Contains(To, monitor)) To.push_back(monitor);
}

}  // namespace

void SetProgressManagerClass(TProgressManagerClass Class) { g_progressManagerClass = Class; }

// --- TVisualProgressProvider ---

TVisualProgressProvider::TVisualProgressProvider() = default;

TVisualProgressProvider::~TVisualProgressProvider() = default;

// Runs under ProviderLock, so no visualizer is added or removed mid-round; each gets the lists
// last collected, then the root monitor.
void TVisualProgressProvider::NotifyVisualizers() {
  TLockGuard guard(ProviderLock);
  for (IProgressVisualizer* visualizer : Visualizers) {
    visualizer->Changed(Added, Modified, Removed);
    visualizer->RootChanged(GetRootMonitor());
  }
}

void TVisualProgressProvider::AddVisualizer(IProgressVisualizer* Visualizer) {
  TLockGuard guard(ProviderLock);
  Visualizers.push_back(Visualizer);
  // A new visualizer starts from Current, the monitors already reported, under the same lock, so
  // no round falls between adding and initializing it.
  Visualizer->Initialize(Current);
}

void TVisualProgressProvider::RemoveVisualizer(IProgressVisualizer* Visualizer) {
  TLockGuard guard(ProviderLock);
  auto it = std::find(Visualizers.begin(), Visualizers.end(), Visualizer);
  // A visualizer that is not listed is ignored.
  if (it != Visualizers.end()) Visualizers.erase(it);
}

void TVisualProgressProvider::CancelAll() { GetRootMonitor()->Cancel(); }

// --- TProgressScope ---

TProgressScope::TProgressScope(const QString& Name, TScopeRootProgressMonitor* Root)
    : Name(Name), Root(Root) {
  // The callback captures this, so the destructor clears it before anything else is torn down.
  Root->OnChange = [this](TAbstractProgressMonitor*) { MarkChanged(); };
}

TProgressScope::~TProgressScope() {
  {
    TLockGuard guard(ProgressLock());
    // Cleared under ProgressLock, so no change can reach MarkChanged on a scope being destroyed.
    Root->OnChange = nullptr;
    // The registered monitors belong to their commands.
    Root->DetachChildren();
  }
  // Freed only after its children are detached, so the commands' monitors are no longer its
  // children when it goes.
  Root.reset();
}

void TProgressScope::AddMonitor(TAbstractProgressMonitor* Monitor) {
  {
    TLockGuard guard(ScopeLock);
    Monitors.push_back(Monitor);
    Changed = true;
  }
  TLockGuard guard(ProgressLock());
  // A monitor that already has a parent is only listed, not hung under the root.
  if (!Monitor->GetParent()) Root->AddChild(Monitor);
}

void TProgressScope::RemoveMonitor(TAbstractProgressMonitor* Monitor) {
  {
    TLockGuard guard(ProgressLock());
    // Detached only when Root is its parent, so a monitor nested elsewhere keeps its place.
    if (Monitor->GetParent() == Root.get()) Root->RemoveChild(Monitor);
  }
  TLockGuard guard(ScopeLock);
  auto it = std::find(Monitors.begin(), Monitors.end(), Monitor);
  if (it != Monitors.end()) Monitors.erase(it);
  // Set even when the monitor was not listed.
  Changed = true;
}

void TProgressScope::MarkChanged() {
  TLockGuard guard(ScopeLock);
  Changed = true;
}

// Compares Monitors with Current, the list last reported: a monitor in both goes to Modified, one
// only in Monitors to Added, and one only in Current to Removed. With Current {a, b} and Monitors
// {b, c}, Modified is {b}, Added {c} and Removed {a}, and Current becomes {b, c}.
void TProgressScope::CollectChanges(TProgressMonitorList& AllAdded, TProgressMonitorList& AllModified,
                                    TProgressMonitorList& AllRemoved) {
  {
    TLockGuard guard(ScopeLock);
    // Cleared under the lock AddMonitor and RemoveMonitor take, so a later edit flags the scope
    // again for the next tick.
    Changed = false;
    Added.clear();
    Modified.clear();
    Removed.clear();
    for (TAbstractProgressMonitor* monitor : Monitors) {
      if (Contains(Current, monitor)) {
        Modified.push_back(monitor);
      } else {
        monitor->MarkInUse();
        Added.push_back(monitor);
      }
    }
    for (TAbstractProgressMonitor* monitor : Current)
      if (!Contains(Monitors, monitor)) Removed.push_back(monitor);
    Current = Monitors;
  }
  // Merged into the manager's lists after ScopeLock is released.
  AppendNew(AllAdded, Added);
  AppendNew(AllModified, Modified);
  AppendNew(AllRemoved, Removed);
}

void TProgressScope::NotifyVisualizers() {
  // The base round runs first, so visualizers learn of the removals before those monitors are
  // marked released.
  TVisualProgressProvider::NotifyVisualizers();
  TLockGuard guard(ScopeLock);
  for (TAbstractProgressMonitor* monitor : Removed) monitor->MarkReleased();
  // Released monitors may be freed by their owners from now on.
  Removed.clear();
}

// Releases both the reported monitors and those removed but not yet notified, then empties both
// lists, so a later round marks none of them again.
void TProgressScope::ReleaseAll() {
  TLockGuard guard(ScopeLock);
  for (TAbstractProgressMonitor* monitor : Current) monitor->MarkReleased();
  for (TAbstractProgressMonitor* monitor : Removed) monitor->MarkReleased();
  Current.clear();
  Removed.clear();
}

// --- TProgressManager ---

TProgressManager::TProgressManager() = default;

TProgressManager::~TProgressManager() {
  // Scopes release their monitors first; Total then drops its children under ProgressLock before
  // the scopes and their roots are freed.
  for (const auto& scope : Scopes) scope->ReleaseAll();
  {
    TLockGuard guard(ProgressLock());
    Total.DetachChildren();
  }
  Scopes.clear();
}

TProgressManager* TProgressManager::Instance() { return g_progressManager; }

TProgressManager* TProgressManager::CreateProgressManager() {
  // Later calls return the same instance and ignore any class set since.
  if (g_progressManager) return g_progressManager;
  std::unique_ptr<TProgressManager> manager =
      g_progressManagerClass ? g_progressManagerClass() : std::make_unique<TProgressManager>();
  // Called after construction, so an override in the chosen class takes effect; if it throws, the
  // unique_ptr frees the manager and the global stays null.
  manager->CreateScopes();
  g_progressManager = manager.release();
  return g_progressManager;
}

void TProgressManager::FreeProgressManager() {
  // Cleared before the delete, so Instance returns null while the manager is destroyed.
  TProgressManager* manager = g_progressManager;
  g_progressManager = nullptr;
  delete manager;
}

void TProgressManager::CreateScopes() {
  // The root of the scope is made with Total.
  Scopes.push_back(std::make_unique<TProgressScope>(QStringLiteral("Default"), new TScopeRootProgressMonitor(&Total)));
}

TProgressScope* TProgressManager::FindScope(const QString& Name) {
  // Names compare case-insensitively and the first match wins; an unknown name raises.
  for (const auto& scope : Scopes)
    if (scope->GetName().compare(Name, Qt::CaseInsensitive) == 0) return scope.get();
  throw Exception(QStringLiteral("Progresses '%1' scope was not found.").arg(Name));
}

void TProgressManager::RegisterMonitor(TAbstractProgressMonitor* Monitor) {
  FindScope(Monitor->GetScopeName())->AddMonitor(Monitor);
}

void TProgressManager::UnregisterMonitor(TAbstractProgressMonitor* Monitor) {
  FindScope(Monitor->GetScopeName())->RemoveMonitor(Monitor);
}

void TProgressManager::MonitorChanged(TAbstractProgressMonitor* Monitor) {
  FindScope(Monitor->GetScopeName())->MarkChanged();
}

// The flags are copied first, so the scopes collected and the scopes notified are the same set on
// a tick; a tick with no flagged scope does nothing.
void TProgressManager::OnTimer() {
  bool any = false;
  for (const auto& scope : Scopes) {
    scope->ChangedThisTick = scope->Changed.load();
    any = any || scope->ChangedThisTick;
  }
  if (!any) return;
  // Rebuilt on each active tick; Current takes every scope's Current, changed or not, so it holds
  // all monitors reported so far.
  Current.clear();
  Added.clear();
  Modified.clear();
  Removed.clear();
  for (const auto& scope : Scopes) {
    if (scope->ChangedThisTick) scope->CollectChanges(Added, Modified, Removed);
    AppendNew(Current, scope->Current);
  }
  NotifyVisualizers();
  // Only flagged scopes notify, so only they mark their removed monitors released.
  for (const auto& scope : Scopes)
    if (scope->ChangedThisTick) scope->NotifyVisualizers();
}
