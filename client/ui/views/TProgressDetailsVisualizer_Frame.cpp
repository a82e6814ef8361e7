/*
 * Lists running progress monitors in a virtual tree. Each monitor gets a TProgressRecord in
 * FRecords, holding its key, its parent record, title, progress, status, cancelled and expanded
 * flags. TProgressRecordSource shows that vector to the tree by index, key and parent key.
 * Initialize adds records for given monitors; Changed drops removed monitors' records, rereads
 * every remaining one and then adds new ones. A click in the cancel column or the Cancel All
 * action cancels monitors. The tree shows while records exist and a no-tasks label otherwise, and
 * a mutex guards the provider pointer.
 */
#include "TProgressDetailsVisualizer_Frame.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "GraphicUtils_Unit.h"
#include "widgets/CustomDataSource.h"
#include "widgets/ToolButton.h"
#include "widgets/VirtualTreeList.h"

namespace {

// The item ids GetValue switches on.
enum { colTitle, colProgress, colDescription, colCancel };

const QString kCancelling = QStringLiteral("Cancelling...");

// A linear search, run once for each record when monitors are removed.
bool Contains(const TProgressMonitorList& List, TAbstractProgressMonitor* Monitor) {
  return std::find(List.begin(), List.end(), Monitor) != List.end();
}

// The picture, or an empty one so that the indexes stay put.
void AddPicture(TImageList& Images, const QString& Name, bool Greyed = false) {
  // A resource that fails to load still takes its slot, so the pictures after it keep their
  // indexes.
  QImage picture;
  try {
    picture = LoadPNGFromResource(Name);
  } catch (const EResourceImageError&) {
    Images.AddEmpty();
    return;
  }
  if (Greyed) {
    QImage grey = picture.convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&grey);
    // DestinationIn keeps the colours and scales each pixel's alpha by 96/255, which fades the
    // picture.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(grey.rect(), QColor(0, 0, 0, 96));
    picture = grey;
  }
  Images.Add(picture);
}

}  // namespace

// The records as the tree list reads them: keys are the records' own,
// a sub-step's parent key is its parent's record.
class TProgressRecordSource : public TcxTreeListCustomDataSource {
 public:
  explicit TProgressRecordSource(const std::vector<std::unique_ptr<TProgressRecord>>& Records) : FRecords(Records) {}

  int GetRecordCount() override { return static_cast<int>(FRecords.size()); }
  // The handle is the record's raw pointer, valid only while the record stays in FRecords.
  TcxDataRecordHandle GetRecordHandleByIndex(int Index) override { return FRecords[static_cast<size_t>(Index)].get(); }
  QVariant GetKeyValue(TcxDataRecordHandle Record) override { return static_cast<TProgressRecord*>(Record)->Key; }
  QVariant GetParentKeyValue(TcxDataRecordHandle Record) override {
    const TProgressRecord* parent = static_cast<TProgressRecord*>(Record)->Parent;
    // A record without a parent answers 0 as its parent key.
    return parent ? parent->Key : 0;
  }
  QVariant GetValue(TcxDataRecordHandle Record, int ItemID) override {
    const auto* record = static_cast<TProgressRecord*>(Record);
    switch (ItemID) {
      case colTitle: return record->Title;
      case colProgress: return record->Progress;
      case colDescription: return record->Description;
      case colCancel:
        // After a cancel, the column switches to the cancelling picture.
        return record->Cancelled ? TOperationsProgressFrame::imgCancelling : TOperationsProgressFrame::imgCancel;
      default: return {};
    }
  }

 private:
  const std::vector<std::unique_ptr<TProgressRecord>>& FRecords;
};

TOperationsProgressFrame::TOperationsProgressFrame(QWidget* Parent) : QFrame(Parent) {
  setObjectName(QStringLiteral("TOperationsProgressFrame"));
  // The order of these calls sets the picture indexes; the fourth is a faded copy of the cancel
  // picture.
  AddPicture(FImages, QStringLiteral("BASEAPP_ProgressInfo_16"));
  AddPicture(FImages, QStringLiteral("SCHEDULER_RunNow_16"));
  AddPicture(FImages, QStringLiteral("BASEAPP_Cancel_16"));
  AddPicture(FImages, QStringLiteral("BASEAPP_Cancel_16"), true);

  FBackground = new QGroupBox(this);
  FBackground->setObjectName(QStringLiteral("gbBackground"));
  FNoTasks = new QLabel(QStringLiteral("There are no running tasks to display"), FBackground);
  FNoTasks->setObjectName(QStringLiteral("lblNoRunningTasks"));
  FNoTasks->setAlignment(Qt::AlignCenter);
  FTree = new TcxVirtualTreeListEx(FBackground);
  FTree->setObjectName(QStringLiteral("tlProgressTree"));
  FTitleColumn = FTree->CreateColumn(QStringLiteral("tlTitleColumn"), QStringLiteral("Task"));
  FProgressColumn = FTree->CreateColumn(QStringLiteral("tlProgressColumn"), QStringLiteral("Progress"), TcxValueKind::ProgressBar);
  FDescriptionColumn = FTree->CreateColumn(QStringLiteral("tlDescriptionColumn"), QStringLiteral("Status"));
  FCancelColumn = FTree->CreateColumn(QStringLiteral("tlCancelColumn"), QString(), TcxValueKind::ImageIndex);
  FTitleColumn->SetWidth(200);
  FProgressColumn->SetWidth(120);
  FDescriptionColumn->SetWidth(220);
  FCancelColumn->SetWidth(24);
  for (TcxTreeListColumn* column : {FTitleColumn, FProgressColumn, FDescriptionColumn, FCancelColumn}) column->SetReadOnly(true);
  FTree->SetImages(&FImages);
  FTree->SetShowRoot(true);
  FTree->SetCellEndEllipsis(true);
  FTree->SetEditing(false);
  FTree->SetColumnCustomizing(false);
  FTree->setAlternatingRowColors(true);
  FTree->OnGetNodeImageIndex = [this](const QModelIndex& Node) {
    // Top-level lines show the operation picture and deeper ones the sub-step picture.
    return FTree->NodeLevel(Node) == 0 ? int(imgOperation) : int(imgSubStep);
  };
  FTree->OnExpanded = [this](const QModelIndex& Node) {
    // Expansion is kept on the record so AddMonitor can reopen a parent when a new sub-step
    // arrives.
    if (TProgressRecord* record = NodeRecord(Node)) record->Expanded = true;
  };
  FTree->OnCollapsed = [this](const QModelIndex& Node) {
    if (TProgressRecord* record = NodeRecord(Node)) record->Expanded = false;
  };
  FTree->OnMouseUp = [this](Qt::MouseButton Button, Qt::KeyboardModifiers, const TcxTreeListHitTest& Hit) {
    // NodeRecord may give null, which CancelRecord ignores.
    if (Button == Qt::LeftButton && Hit.Column == FCancelColumn && Hit.Node.isValid()) CancelRecord(NodeRecord(Hit.Node));
  };
  // The source holds a reference to FRecords, so it sees changes once DataChanged is called.
  FSource = std::make_unique<TProgressRecordSource>(FRecords);
  FTree->SetDataSource(FSource.get());

  auto* inside = new QVBoxLayout(FBackground);
  inside->addWidget(FNoTasks, 1);
  inside->addWidget(FTree, 1);

  FCancelAll = new QAction(QStringLiteral("Cancell All"), this);
  FCancelAll->setObjectName(QStringLiteral("aiCancelAll"));
  FCancelAll->setToolTip(QStringLiteral("Cancel All"));
  FCancelAll->setIcon(FImages.GetIcon(imgCancel));
  connect(FCancelAll, &QAction::triggered, this, &TOperationsProgressFrame::CancelAll);
  auto* hint = new QLabel(QStringLiteral("This view shows the tasks progress and allows to cancel each or all of them"), this);
  hint->setObjectName(QStringLiteral("lblHint"));
  // In the close-application dialog, Return on it cancels all as Space does.
  auto* cancelAll = new TToolButton(this);
  cancelAll->setObjectName(QStringLiteral("btnCancelAll"));
  cancelAll->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  cancelAll->setDefaultAction(FCancelAll);
  auto* bar = new QHBoxLayout;
  bar->addWidget(hint, 1);
  bar->addWidget(cancelAll);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FBackground, 1);
  layout->addLayout(bar);
  // The frame starts with the no-tasks label shown and Cancel All disabled.
  ShowTree(false);
}

TOperationsProgressFrame::~TOperationsProgressFrame() {
  DetachProgressProvider();
  // The tree is cut off from the source here, because FSource is destroyed after this body and the
  // tree must no longer read from it.
  FTree->SetDataSource(nullptr);
}

void TOperationsProgressFrame::AttachProgressProvider(TVisualProgressProvider* Provider) {
  // The lock serializes changes of the provider pointer with CancelAll.
  std::lock_guard<std::mutex> guard(FProviderLock);
  FProvider = Provider;
  if (FProvider) FProvider->AddVisualizer(this);
}

void TOperationsProgressFrame::DetachProgressProvider() {
  std::lock_guard<std::mutex> guard(FProviderLock);
  if (FProvider) FProvider->RemoveVisualizer(this);
  FProvider = nullptr;
}

void TOperationsProgressFrame::CancelAll() {
  std::lock_guard<std::mutex> guard(FProviderLock);
  if (FProvider) FProvider->CancelAll();
}

void TOperationsProgressFrame::ShowTree(bool Visible) {
  // Cancel All is enabled exactly while the tree is shown.
  FCancelAll->setEnabled(Visible);
  FTree->setVisible(Visible);
  FNoTasks->setVisible(!Visible);
}

TProgressRecord* TOperationsProgressFrame::NodeRecord(const QModelIndex& Node) const {
  return static_cast<TProgressRecord*>(FTree->NodeRecord(Node));
}

TProgressRecord* TOperationsProgressFrame::FindRecord(TAbstractProgressMonitor* Monitor) const {
  for (const auto& record : FRecords)
    if (record->Monitor == Monitor) return record.get();
  return nullptr;
}

void TOperationsProgressFrame::RefreshRecord(TProgressRecord* Record) {
  TProgressData data;
  Record->Monitor->GetProgressData(data);
  // Percent is truncated toward zero; for example, 42.9 shows as 42.
  Record->Progress = static_cast<int>(std::trunc(data.Percent));
  Record->Description = data.Text;
  Record->Cancelled = Record->Monitor->IsCanceled();
}

void TOperationsProgressFrame::AddMonitor(TAbstractProgressMonitor* Monitor) {
  auto record = std::make_unique<TProgressRecord>();
  record->Monitor = Monitor;
  // Keys grow by one per added monitor, so each record's key is unique in this frame.
  record->Key = FNextKey++;
  if (TAbstractProgressMonitor* parent = Monitor->GetParent()) {
    // A parent monitor with no record gives null.
    record->Parent = FindRecord(parent);
    // A parent that is not shown (a scope's root) leaves the line at the
    // top, open for its own sub-steps.
    if (!record->Parent) record->Expanded = true;
  }
  TProgressData data;
  Monitor->GetProgressData(data);
  // The title is read only here; later refreshes update progress, status and cancelled but not the
  // title.
  record->Title = data.Caption;
  RefreshRecord(record.get());
  TProgressRecord* parent = record->Parent;
  FRecords.push_back(std::move(record));
  FSource->DataChanged();
  // The parent's node is expanded after DataChanged, when the new child already exists in the
  // tree.
  if (parent && parent->Expanded) FTree->expand(FTree->NodeOfRecord(parent));
  if (FTree->isHidden()) ShowTree(true);
}

void TOperationsProgressFrame::Initialize(const TProgressMonitorList& Current) {
  for (TAbstractProgressMonitor* monitor : Current) AddMonitor(monitor);
}

void TOperationsProgressFrame::Changed(const TProgressMonitorList& Added, const TProgressMonitorList&,
                                       const TProgressMonitorList& Removed) {
  if (!Removed.empty()) {
    FTree->BeginUpdate();
    // Walking from the end keeps the indexes of the records not yet visited valid as records are
    // erased.
    for (size_t i = FRecords.size(); i-- > 0;) {
      TProgressRecord* record = FRecords[i].get();
      if (!Contains(Removed, record->Monitor)) continue;
      // Lines below a removed one move to the top.
      for (const auto& other : FRecords)
        if (other->Parent == record) other->Parent = nullptr;
      FRecords.erase(FRecords.begin() + static_cast<std::ptrdiff_t>(i));
    }
    FSource->DataChanged();
    FTree->EndUpdate();
  }
  // Every shown monitor is read again, changed or not.
  FTree->BeginUpdate();
  // Removals are handled before the refresh so removed monitors are not read.
  for (const auto& record : FRecords) RefreshRecord(record.get());
  FTree->EndUpdate();
  // New monitors come after the refresh because AddMonitor reads them itself.
  for (TAbstractProgressMonitor* monitor : Added) AddMonitor(monitor);
  // Only hiding happens here; AddMonitor shows the tree again.
  if (FRecords.empty()) ShowTree(false);
}

void TOperationsProgressFrame::CancelRecord(TProgressRecord* Record) {
  if (!Record) return;
  FTree->BeginUpdate();
  // The status reads Cancelling at once; the next refresh replaces it with the monitor's own text.
  Record->Description = kCancelling;
  Record->Cancelled = true;
  FTree->EndUpdate();
  // The monitor is cancelled only after the line has been updated.
  Record->Monitor->Cancel();
}
