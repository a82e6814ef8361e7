/*
 * A proxy monitor for a server operation, built from the server's id, its parent's id, the
 * percent, caption and text. Linking a child leaves its percent alone. A child's progress change
 * goes upward only to a parent that is not itself a server monitor. CollectCanceledIDs and
 * CollectDescendants hold ProgressLock while they recurse. IsTreeInUse relies on the descendant
 * list, and the garbage collector uses it to decide whether the tree may be freed.
 */
#include "TServerProgressMonitor_Unit.h"

#include "TClientProgressManager_Unit.h"
#include "TLockGuard_Unit.h"

TServerProgressMonitor::TServerProgressMonitor(int ServerID, int ServerParentID, int Percent, const QString& Caption,
                                               const QString& Text)
    : ServerID(ServerID), ServerParentID(ServerParentID), Caption(Caption) {
  // Percent and Text are inherited members, so they are set in the body, because a member
  // initializer list cannot name them.
  this->Percent = Percent;
  this->Text = Text;
}

void TServerProgressMonitor::GetProgressData(TProgressData& Data) {
  TAbstractProgressMonitor::GetProgressData(Data);
  Data.Caption = Caption;
}

void TServerProgressMonitor::Cancel() {
  TAbstractProgressMonitor::Cancel();
  if (TClientProgressManager* manager = ClientProgressManager()) manager->CancelServerMonitor(this);
}

void TServerProgressMonitor::AddChild(TAbstractProgressMonitor* Child) {
  // The lock keeps Children stable against the tree walks below, which take the same lock.
  TLockGuard guard(ProgressLock());
  Children.push_back(Child);
  Child->SetParent(this);
  ++ChildCount;
}

void TServerProgressMonitor::NotifyParent(TAbstractProgressMonitor* Source, double Delta) {
  // Example: a server child under a server parent passes nothing upward; under a parent of another
  // kind, the inherited notify runs.
  if (!dynamic_cast<TServerProgressMonitor*>(Parent)) TAbstractProgressMonitor::NotifyParent(Source, Delta);
}

void TServerProgressMonitor::CollectCanceledIDs(std::vector<int>& IDs) {
  TLockGuard guard(ProgressLock());
  if (IsCanceled()) IDs.push_back(ServerID);
  for (TAbstractProgressMonitor* child : Children)
    if (auto* server = dynamic_cast<TServerProgressMonitor*>(child)) server->CollectCanceledIDs(IDs);
}

void TServerProgressMonitor::CollectDescendants(std::vector<TServerProgressMonitor*>& Descendants) {
  TLockGuard guard(ProgressLock());
  for (TAbstractProgressMonitor* child : Children)
    if (auto* server = dynamic_cast<TServerProgressMonitor*>(child)) {
      Descendants.push_back(server);
      server->CollectDescendants(Descendants);
    }
}

bool TServerProgressMonitor::IsTreeInUse() {
  // This monitor is checked first. The descendant list is built only when this monitor is unused,
  // and the first used descendant ends the search.
  if (IsInUse()) return true;
  std::vector<TServerProgressMonitor*> descendants;
  CollectDescendants(descendants);
  for (TServerProgressMonitor* descendant : descendants)
    if (descendant->IsInUse()) return true;
  return false;
}
