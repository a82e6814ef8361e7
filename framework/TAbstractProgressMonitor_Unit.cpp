/*
 * Keeps a tree of progress monitors whose percent and status text flow upward. A change updates a
 * monitor's own fields and passes the difference to its parent, which adds its share and
 * recomputes its text, and so on up to the root. Cancellation flows downward through SetCanceled.
 * One process-wide lock guards every field, and the same thread takes it again in nested calls.
 * Parents own and delete their children; scope roots join the total monitor on their first child
 * and leave it when their last child is removed.
 */
#include "TAbstractProgressMonitor_Unit.h"

#include <algorithm>

#include "TAbstractCommand_Unit.h"
#include "TLockGuard_Unit.h"
#include "TProgressManager_Unit.h"

TLock& ProgressLock() {
  // Lives as long as the process: monitors may change until its very end.
  static auto* lock = new TLock;
  return *lock;
}

// --- TAbstractProgressMonitor ---

TAbstractProgressMonitor::TAbstractProgressMonitor()
    : Text(QStringLiteral("Waiting...")), ReleaseEvent(CreateManualEvent(true)) {}

TAbstractProgressMonitor::~TAbstractProgressMonitor() {
  std::vector<TAbstractProgressMonitor*> children;
  {
    TLockGuard guard(ProgressLock());
    // The list is emptied under the lock so other threads cannot reach children that are being
    // deleted.
    children.swap(Children);
  }
  for (TAbstractProgressMonitor* child : children) delete child;
  CloseHandle(ReleaseEvent);
}

void TAbstractProgressMonitor::GetProgressData(TProgressData& Data) {
  TLockGuard guard(ProgressLock());
  // The base monitor has no caption.
  Data.Caption.clear();
  Data.Text = Text;
  Data.Percent = Percent;
}

void TAbstractProgressMonitor::Cancel() {
  SetCanceled();
  if (TProgressManager* manager = TProgressManager::Instance()) manager->MonitorChanged(this);
}

void TAbstractProgressMonitor::SetCanceled() {
  TLockGuard guard(ProgressLock());
  Canceled = true;
  ++CancelRequests;
  Text = QStringLiteral("Cancelling...");
  // Cancels the whole subtree at once; the manager is notified only for the monitor Cancel was
  // called on.
  for (TAbstractProgressMonitor* child : Children) child->SetCanceled();
}

void TAbstractProgressMonitor::AddChild(TAbstractProgressMonitor* Child) {
  TLockGuard guard(ProgressLock());
  Children.push_back(Child);
  Child->Parent = this;
  ++ChildCount;
  // Each child weighs 1/ChildCount of the parent. The first child's percent is taken directly;
  // later ones rescale the old value, e.g. a third child added at 60% gives 2*60/3 = 40%.
  if (ChildCount == 1)
    UpdateProgress(Text, this, Child->Percent);
  else
    UpdateProgress(Text, this, (ChildCount - 1) * Percent / ChildCount);
}

void TAbstractProgressMonitor::RemoveChild(TAbstractProgressMonitor* Child) {
  TLockGuard guard(ProgressLock());
  auto it = std::find(Children.begin(), Children.end(), Child);
  if (it != Children.end()) Children.erase(it);
  // Later children shift left, so the scan for the first unfinished child starts again at 0.
  FinishedBefore = 0;
  Child->Parent = nullptr;
}

void TAbstractProgressMonitor::SetFinished(bool Value) {
  Finished = Value;
  // A child that runs again makes its parent rescan from the start.
  if (!Value && Parent) Parent->FinishedBefore = 0;
}

QString TAbstractProgressMonitor::GetScopeName() { return QStringLiteral("Default"); }

void TAbstractProgressMonitor::UpdateProgress(const QString& NewText, TAbstractProgressMonitor* Source,
                                              double NewPercent) {
  TLockGuard guard(ProgressLock());
  const double old = Percent;
  Percent = NewPercent;
  Text = NewText;
  // Only the difference goes up: with four children, a child moving from 20 to 60 adds 40/4 = 10
  // to the parent.
  if (Parent) NotifyParent(Source, NewPercent - old);
  // OnChange receives the monitor where the change started, not this one.
  if (OnChange) OnChange(Source);
}

void TAbstractProgressMonitor::NotifyParent(TAbstractProgressMonitor* Source, double Delta) {
  Parent->ChildProgressChanged(this, Source, Delta);
}

double TAbstractProgressMonitor::GetChildShare(TAbstractProgressMonitor*, double Delta) {
  return ChildCount > 0 ? Delta / ChildCount : 0;
}

QString TAbstractProgressMonitor::GetChildStatusText(TAbstractProgressMonitor* Child) {
  TLockGuard guard(ProgressLock());
  // For a finished child the text shows the first unfinished sibling, or "Done" when none is left.
  TAbstractProgressMonitor* source = Child->Finished ? FirstUnfinishedChild() : Child;
  if (!source) return QStringLiteral("Done");
  if (!Child->Children.empty()) {
    TProgressData data;
    source->GetProgressData(data);
    return data.Caption + QStringLiteral(": ") + data.Text;
  }
  return source->Text;
}

void TAbstractProgressMonitor::ChildProgressChanged(TAbstractProgressMonitor* Child, TAbstractProgressMonitor* Source,
                                                    double Delta) {
  TLockGuard guard(ProgressLock());
  UpdateProgress(GetChildStatusText(Child), Source, Percent + GetChildShare(Child, Delta));
}

void TAbstractProgressMonitor::Finish() {
  {
    TLockGuard guard(ProgressLock());
    Finished = true;
  }
  // Taking the monitor to 100% sends the rest of its share up to the parent.
  UpdateProgress(QStringLiteral("Done"), this, 100);
}

bool TAbstractProgressMonitor::IsFinished() {
  TLockGuard guard(ProgressLock());
  return Finished;
}

double TAbstractProgressMonitor::GetPercent() {
  TLockGuard guard(ProgressLock());
  return Percent;
}

QString TAbstractProgressMonitor::GetText() {
  TLockGuard guard(ProgressLock());
  return Text;
}

TAbstractProgressMonitor* TAbstractProgressMonitor::FirstUnfinishedChild() {
  TLockGuard guard(ProgressLock());
  // FinishedBefore only moves forward past finished children, so later scans skip them;
  // RemoveChild and SetFinished(false) reset it.
  for (; FinishedBefore < Children.size(); ++FinishedBefore)
    if (!Children[FinishedBefore]->Finished) return Children[FinishedBefore];
  return nullptr;
}

TAbstractProgressMonitor* TAbstractProgressMonitor::GetParent() {
  TLockGuard guard(ProgressLock());
  return Parent;
}

void TAbstractProgressMonitor::SetParent(TAbstractProgressMonitor* Value) {
  TLockGuard guard(ProgressLock());
  Parent = Value;
}

int TAbstractProgressMonitor::GetChildrenCount() {
  TLockGuard guard(ProgressLock());
  return static_cast<int>(Children.size());
}

// --- TCmdProgressMonitor ---

void TCmdProgressMonitor::GetProgressData(TProgressData& Data) {
  TLockGuard guard(ProgressLock());
  // The command's name is read while the command lives; after CommandFreed the copied caption is
  // used.
  Data.Caption = Command ? Command->Name : Caption;
  Data.Text = Text;
  Data.Percent = Percent;
}

void TCmdProgressMonitor::CommandFreed(const QString& Name) {
  TLockGuard guard(ProgressLock());
  Caption = Name;
  Command = nullptr;
}

// --- TBaseTotalProgressMonitor ---

void TBaseTotalProgressMonitor::GetProgressData(TProgressData& Data) {
  TLockGuard guard(ProgressLock());
  Data.Percent = Percent;
  // An idle total (0% and no children) shows nothing; otherwise the caption reads e.g. "Executing
  // 2 Tasks...".
  if (Percent == 0 && Children.empty()) {
    Data.Caption.clear();
    Data.Text.clear();
    return;
  }
  const int count = static_cast<int>(Children.size());
  Data.Caption = QStringLiteral("Executing %1 Task%2...").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
  Data.Text = Text;
}

void TBaseTotalProgressMonitor::Cancel() {
  TLockGuard guard(ProgressLock());
  // Cancels each child but does not mark this monitor itself as cancelled.
  for (TAbstractProgressMonitor* child : Children) child->Cancel();
}

QString TBaseTotalProgressMonitor::GetChildStatusText(TAbstractProgressMonitor* Child) {
  TLockGuard guard(ProgressLock());
  if (!Child->IsFinished()) return Child->GetText();
  TAbstractProgressMonitor* next = FirstUnfinishedChild();
  return next ? next->GetText() : QStringLiteral("Done");
}

// Removes from the back through the virtual RemoveChild, so a scope root's override runs for each
// child.
void TBaseTotalProgressMonitor::DetachChildren() {
  TLockGuard guard(ProgressLock());
  while (!Children.empty()) RemoveChild(Children.back());
}

// --- TTotalProgressMonitor ---

void TTotalProgressMonitor::RemoveScopeRoot(TAbstractProgressMonitor* Root) {
  TLockGuard guard(ProgressLock());
  RemoveChild(Root);
  // The total is finished only when its last scope root leaves; its percent and child count then
  // return to 0 for the next run.
  SetFinished(Children.empty());
  if (Children.empty()) {
    Percent = 0;
    ChildCount = 0;
  }
}

// --- TScopeRootProgressMonitor ---

void TScopeRootProgressMonitor::AddChild(TAbstractProgressMonitor* Child) {
  TLockGuard guard(ProgressLock());
  // A scope root joins the total only when it receives its first child.
  if (Children.empty()) Total->AddScopeRoot(this);
  TBaseTotalProgressMonitor::AddChild(Child);
  SetFinished(false);
}

void TScopeRootProgressMonitor::RemoveChild(TAbstractProgressMonitor* Child) {
  TLockGuard guard(ProgressLock());
  TBaseTotalProgressMonitor::RemoveChild(Child);
  SetFinished(Children.empty());
  if (Children.empty()) {
    ChildCount = 0;
    Percent = 0;
    // The root is reset before it leaves the total, so it starts from 0 when it joins again.
    Total->RemoveScopeRoot(this);
  }
}
