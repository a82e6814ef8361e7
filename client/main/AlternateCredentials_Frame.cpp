/*
 * Implements the alternate credentials pane: a tree of network entries from the server model, with
 * a Credentials column whose cell editor opens a floating drop-down for a user name and password.
 * BindSink attaches the tree to a data source built on a model sink. Two delegates limit editing,
 * SetCredentials and DropDown open the drop-down for the focused node, and Apply hands each
 * request to a background runnable instead of changing the tree. FPopupEdit ties together the cell
 * editor, the queued drop-down and EndCredentialsEditing, and FReadOnly is checked by the editors,
 * the actions and the drop-down.
 */
#include "AlternateCredentials_Frame.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "GraphicUtils_Unit.h"
#include "MessageBox_Form.h"
#include "SkinUtils_Unit.h"
#include "TServerDataSources_Unit.h"
#include "TServerModelContainers_Unit.h"
#include "TServerModelNodes_Unit.h"
#include "TServerModelSinks_Unit.h"
#include "TSetCredentialsRunnable_Unit.h"
#include "TSkinManager_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TValidationManager_Unit.h"
#include "WindowUtils_Unit.h"
#include "widgets/ImageList.h"
#include "widgets/SkinData.h"
#include "widgets/VirtualTreeList.h"

namespace {

// The data source's items, which the columns follow in order.
enum { kName, kUserName, kNodeType, kNodeState, kID, kParentID };

// The node pictures: by entry type, then the same for entries no link
// refers to.
const char* const kNodeImages[] = {
    "BASEAPP_WorldAltCreds_16",         "BASEAPP_DomainAltCreds_16",         "BASEAPP_ADContainerAltCreds_16",
    "BASEAPP_MachineAltCreds_16",       "BASEAPP_WorldAltCredsUnused_16",    "BASEAPP_DomainAltCredsUnused_16",
    "BASEAPP_ADContainerAltCredsUnused_16", "BASEAPP_MachineAltCredsUnused_16",
};

}  // namespace

// The Credentials cell's editor: the user name, a button that drops the
// editor down and one that clears the credentials.
class TCredentialsPopupEdit : public QWidget {
 public:
  TCredentialsPopupEdit(QWidget* Parent, TImageList* ButtonImages) : QWidget(Parent) {
    setObjectName(QStringLiteral("CredentialsEdit"));
    setAutoFillBackground(true);
    Text = new QLineEdit(this);
    Text->setObjectName(QStringLiteral("edCredentials"));
    Text->setReadOnly(true);
    Text->setFrame(false);
    SetButton = new QToolButton(this);
    SetButton->setObjectName(QStringLiteral("btnSetCredentials"));
    SetButton->setToolTip(QStringLiteral("Set Credentials"));
    ClearButton = new QToolButton(this);
    ClearButton->setObjectName(QStringLiteral("btnClearCredentials"));
    ClearButton->setToolTip(QStringLiteral("Clear Credentials"));
    // Icons are set only when the list holds both images: image 0 for Set and image 1 for Clear.
    // Otherwise the buttons have none.
    if (ButtonImages && ButtonImages->Count() >= 2) {
      SetButton->setIcon(QIcon(QPixmap::fromImage(ButtonImages->GetImage(0))));
      ClearButton->setIcon(QIcon(QPixmap::fromImage(ButtonImages->GetImage(1))));
    }
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Text, 1);
    layout->addWidget(SetButton);
    layout->addWidget(ClearButton);
    // Focus given to the editor goes to its read-only text.
    setFocusProxy(Text);
  }

  QLineEdit* Text;
  QToolButton* SetButton;
  QToolButton* ClearButton;
};

// The Credentials column: an owner's editor that never posts a value; the
// empty cells invite a click.
class TCredentialsColumnEditor : public QStyledItemDelegate {
 public:
  explicit TCredentialsColumnEditor(TAlternateCredentialsFrame* Frame) : QStyledItemDelegate(Frame), FFrame(Frame) {}

  QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem&, const QModelIndex& Index) const override {
    // Returning null means no editor, so read-only frames and rows without a model node cannot be
    // edited.
    if (FFrame->FReadOnly || !FFrame->ModelNodeOf(Index)) return nullptr;
    auto* edit = new TCredentialsPopupEdit(Parent, FFrame->FButtonImages.get());
    // Recorded before the queued drop-down runs. EndCredentialsEditing clears it, which is how a
    // stale queued call knows to do nothing.
    FFrame->FPopupEdit = edit;
    QObject::connect(edit->SetButton, &QToolButton::clicked, FFrame, [frame = FFrame, edit] { frame->DropDown(edit); });
    QObject::connect(edit->ClearButton, &QToolButton::clicked, FFrame, [frame = FFrame] {
      frame->EndCredentialsEditing();
      frame->ResetCredentials();
    });
    // Being a pop-up edit, it drops down as soon as it shows.
    QMetaObject::invokeMethod(
        FFrame,
        [frame = FFrame, edit] {
          // Skips the drop-down if editing ended, or another editor replaced this one, before the
          // queued call ran.
          if (frame->FPopupEdit == edit) frame->DropDown(edit);
        },
        Qt::QueuedConnection);
    return edit;
  }
  void setEditorData(QWidget* Editor, const QModelIndex& Index) const override {
    // Shows the cell's display text, the user name as the data source presents it.
    static_cast<TCredentialsPopupEdit*>(Editor)->Text->setText(Index.data(Qt::DisplayRole).toString());
  }
  // The tree changes only when the server's model reports the change.
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

 protected:
  void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override {
    QStyledItemDelegate::initStyleOption(Option, Index);
    // Only empty cells get the placeholder, drawn in italic with the disabled text colour.
    if (Option->text.isEmpty()) {
      Option->text = QStringLiteral("<Click here to set credentials>");
      Option->palette.setColor(QPalette::Text, Option->palette.color(QPalette::Disabled, QPalette::Text));
      Option->font.setItalic(true);
    }
  }
  // The focus going to the drop-down does not end the cell's editing.
  bool eventFilter(QObject* Object, QEvent* Event) override {
    // Returning false lets the focus-out pass without the base filter committing and closing the
    // editor while the drop-down is open.
    if (Event->type() == QEvent::FocusOut && FFrame->pnlCredentialsPopup->isVisible()) return false;
    return QStyledItemDelegate::eventFilter(Object, Event);
  }

 private:
  TAlternateCredentialsFrame* FFrame;
};

// The Network Item column: read-only on top-level nodes; elsewhere an
// empty name is refused and any other reaches the data source, which keeps
// the server's name.
class TNetworkItemColumnEditor : public QStyledItemDelegate {
 public:
  explicit TNetworkItemColumnEditor(TAlternateCredentialsFrame* Frame) : QStyledItemDelegate(Frame), FFrame(Frame) {}

  QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    // Besides read-only frames, top-level rows (those with no parent) cannot be renamed.
    if (FFrame->FReadOnly || !Index.parent().isValid()) return nullptr;
    return QStyledItemDelegate::createEditor(Parent, Option, Index);
  }
  void setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const override {
    auto* edit = qobject_cast<QLineEdit*>(Editor);
    // A blank name, as IsEmptyText judges it, is not written, so the old name stays and a warning
    // follows.
    if (edit && IsEmptyText(edit->text())) {
      // After the editor has gone, not inside its commit.
      QMetaObject::invokeMethod(
          FFrame,
          [] {
            TMessageBoxForm::ShowTypedMessageBox(QStringLiteral("The name cannot be empty."), QStringLiteral("Rename"),
                                                 1, {mbOK}, mbtWarning);
          },
          Qt::QueuedConnection);
      return;
    }
    QStyledItemDelegate::setModelData(Editor, Model, Index);
  }
  // The cells look as the tree list draws them, with the node pictures.
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    // Drawing goes through the tree's view-wide delegate, which must be a different object from
    // this column delegate.
    FFrame->tvAltCredentials->itemDelegate()->paint(Painter, Option, Index);
  }
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    return FFrame->tvAltCredentials->itemDelegate()->sizeHint(Option, Index);
  }

 private:
  TAlternateCredentialsFrame* FFrame;
};

TAlternateCredentialsFrame::TAlternateCredentialsFrame(QWidget* Owner)
    : QFrame(Owner),
      tvAltCredentials(new TcxVirtualTreeList(this)),
      FImages(std::make_unique<TImageList>(16, 16)),
      FButtonImages(std::make_unique<TImageList>(16, 16)) {
  setObjectName(QStringLiteral("AlternateCredentials"));
  tvAltCredentials->setObjectName(QStringLiteral("tvAltCredentials"));
  tvAltCredentials->SetMultiSelect(true);
  tvAltCredentials->SetShowRoot(false);
  tvAltCredentials->SetEditing(true);
  tvAltCredentials->SetColumnAutoWidth(true);
  tvAltCredentials->SetColumnCustomizing(false);
  tvAltCredentialsName = tvAltCredentials->CreateColumn(QStringLiteral("tvAltCredentialsName"), QStringLiteral("Network Item"));
  tvAltCredentialsUserName =
      tvAltCredentials->CreateColumn(QStringLiteral("tvAltCredentialsUserName"), QStringLiteral("Credentials"));
  tvAltCredentialsNodeType =
      tvAltCredentials->CreateColumn(QStringLiteral("tvAltCredentialsNodeType"), QString(), TcxValueKind::Integer);
  tvAltCredentialsNodeState =
      tvAltCredentials->CreateColumn(QStringLiteral("tvAltCredentialsNodeState"), QString(), TcxValueKind::Boolean);
  tvAltCredentialsID = tvAltCredentials->CreateColumn(QStringLiteral("tvAltCredentialsID"), QString(), TcxValueKind::Integer);
  tvAltCredentialsParentID =
      tvAltCredentials->CreateColumn(QStringLiteral("tvAltCredentialsParentID"), QString(), TcxValueKind::Integer);
  // These four columns only carry values that the code reads through NodeValue, such as node type
  // and state for the image and the sort. They are neither shown nor edited.
  for (TcxTreeListColumn* hidden : {tvAltCredentialsNodeType, tvAltCredentialsNodeState, tvAltCredentialsID,
                                    tvAltCredentialsParentID}) {
    hidden->SetVisible(false);
    hidden->SetReadOnly(true);
  }
  tvAltCredentialsName->SetWidth(220);
  tvAltCredentialsName->SetSortOrder(TcxSortOrder::Ascending);
  tvAltCredentialsName->SetEditor(new TNetworkItemColumnEditor(this));
  tvAltCredentialsUserName->SetEditor(new TCredentialsColumnEditor(this));

  // Order matters: entry type 0 to 3 picks the first four images, and adding 4 picks the unused
  // variant, as OnGetNodeImageIndex computes.
  for (const char* name : kNodeImages) AddResourceToImageList(FImages.get(), QString::fromLatin1(name));
  AddResourceToImageList(FButtonImages.get(), QStringLiteral("BASEAPP_AltCredentials_16"));
  AddResourceToImageList(FButtonImages.get(), QStringLiteral("BASEAPP_Clear_16"));
  tvAltCredentials->SetImages(FImages.get());
  // Example: a type-2 node whose state is false gets 2 + 4 = 6, which is kNodeImages[6]. Types
  // outside 0 to 3 get -1 and show no image.
  tvAltCredentials->OnGetNodeImageIndex = [this](const QModelIndex& Node) {
    const int type = tvAltCredentials->NodeValue(Node, kNodeType).toInt();
    if (type < 0 || type > 3) return -1;
    return type + (tvAltCredentials->NodeValue(Node, kNodeState).toBool() ? 0 : 4);
  };
  // Nodes grouped by kind, then by name within a kind.
  tvAltCredentials->OnCompare = [this](const QModelIndex& Node1, const QModelIndex& Node2) {
    return CompareTreeListNodes(tvAltCredentials, kNodeType, Node1, Node2);
  };
  tvAltCredentials->OnCollapsing = [](const QModelIndex& Node, bool& Allow) {
    // Top-level nodes refuse to collapse, so the roots that ExpandRootNodes opens stay open.
    if (!Node.parent().isValid()) Allow = false;
  };
  // After each data change the roots are expanded again and the actions follow the current focus.
  tvAltCredentials->OnDataChanged = [this] {
    ExpandRootNodes(tvAltCredentials);
    UpdateActions();
  };
  tvAltCredentials->OnFocusedNodeChanged = [this](const QModelIndex&, const QModelIndex&) { UpdateActions(); };
  tvAltCredentials->OnSelectionChanged = [this](QObject*) { UpdateActions(); };
  tvAltCredentials->OnMouseUp = [this](Qt::MouseButton Button, Qt::KeyboardModifiers, const TcxTreeListHitTest& Hit) {
    // A single left click on a Credentials cell focuses its row and opens the drop-down at once,
    // unless a cell editor is already open.
    if (Button == Qt::LeftButton && Hit.HitArea == TcxTreeListHitTest::Cell && Hit.Column == tvAltCredentialsUserName &&
        !FPopupEdit) {
      tvAltCredentials->SetFocusedNode(Hit.Node);
      SetCredentials();
    }
  };

  // The editor's drop-down, above the tree.
  pnlCredentialsPopup = new QFrame(this);
  pnlCredentialsPopup->setObjectName(QStringLiteral("CredentialsPopup"));
  pnlCredentialsPopup->setFrameShape(QFrame::Box);
  pnlCredentialsPopup->setAutoFillBackground(true);
  pnlCredentialsPopup->hide();
  pnlCredentialsPopup->installEventFilter(this);
  pnlCredentialsPopup->setProperty("uiAutomationFloating", true);
  pnlUserNameAndPasswordEditor = new TCredentialsEditorFrame(pnlCredentialsPopup);
  auto* popupLayout = new QVBoxLayout(pnlCredentialsPopup);
  popupLayout->setContentsMargins(1, 1, 1, 1);
  popupLayout->addWidget(pnlUserNameAndPasswordEditor);
  // The editor asks through this whether an ID is still in the bound sink's container.
  pnlUserNameAndPasswordEditor->NodeExists = [this](int ID) { return NodeExists(ID); };
  // Applied credentials go to Apply, and the editor's Closed signal ends editing and closes the
  // cell editor.
  connect(pnlUserNameAndPasswordEditor, &TCredentialsEditorFrame::CredentialsApplied, this,
          [this](const TCredentialsRequest& Request) { Apply(Request); });
  connect(pnlUserNameAndPasswordEditor, &TCredentialsEditorFrame::Closed, this, [this] { EndCredentialsEditing(); });

  auto action = [this](const char* Name, const QString& Caption, const QString& Hint, const QString& Image) {
    auto* a = new QAction(Caption, this);
    a->setObjectName(QString::fromLatin1(Name));
    a->setToolTip(Hint);
    a->setStatusTip(Hint);
    TImageList picture(24, 24);
    // An icon is set only when the add returns 0, the first index in this fresh list. Otherwise
    // the action has no picture.
    if (AddResourceToImageList(&picture, Image) == 0) a->setIcon(QIcon(QPixmap::fromImage(picture.GetImage(0))));
    return a;
  };
  aiExpandAll = action("aiExpandAll", QStringLiteral("Full Expand"), QStringLiteral("Expand all nodes in Credentials Tree"),
                       QStringLiteral("BASEAPP_ExpandAll_24"));
  aiCollapseAll = action("aiCollapseAll", QStringLiteral("Full Collapse"),
                         QStringLiteral("Collapse all nodes in Credentials Tree"), QStringLiteral("BASEAPP_CollapseAll_24"));
  aiSetCredentials = action("aiSetCredentials", QStringLiteral("Set Credentials"),
                            QStringLiteral("Set Credentials for selected element"), QStringLiteral("BASEAPP_AltCredentials_16"));
  aiResetCredentials = action("aiResetCredentials", QStringLiteral("Reset Credentials"),
                              QStringLiteral("Reset Credentials for selected element"), QStringLiteral("BASEAPP_Clear_16"));
  connect(aiExpandAll, &QAction::triggered, this, [this] { tvAltCredentials->FullExpand(); });
  connect(aiCollapseAll, &QAction::triggered, this, [this] { tvAltCredentials->FullCollapse(); });
  connect(aiSetCredentials, &QAction::triggered, this, &TAlternateCredentialsFrame::SetCredentials);
  connect(aiResetCredentials, &QAction::triggered, this, &TAlternateCredentialsFrame::ResetCredentials);

  tbCredentials = new QToolBar(this);
  tbCredentials->setObjectName(QStringLiteral("tbCredentials"));
  tbCredentials->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  tbCredentials->setIconSize(QSize(24, 24));
  tbCredentials->addAction(aiExpandAll);
  tbCredentials->addAction(aiCollapseAll);
  tbCredentials->addSeparator();
  tbCredentials->addAction(aiSetCredentials);
  tbCredentials->addAction(aiResetCredentials);

  pmNetEntry = new QMenu(this);
  pmNetEntry->setObjectName(QStringLiteral("pmNetEntry"));
  pmNetEntry->addAction(aiSetCredentials);
  pmNetEntry->addAction(aiResetCredentials);
  pmNetEntry->addSeparator();
  pmNetEntry->addAction(aiExpandAll);
  pmNetEntry->addAction(aiCollapseAll);
  pmEmptySpace = new QMenu(this);
  pmEmptySpace->setObjectName(QStringLiteral("pmEmptySpace"));
  pmEmptySpace->addAction(aiExpandAll);
  pmEmptySpace->addAction(aiCollapseAll);
  // A right-click on a node focuses it first, so Set and Reset act on that node. On empty space
  // only the expand and collapse menu appears.
  tvAltCredentials->OnContextMenu = [this](const QPoint& Position, const QModelIndex& Node) {
    if (Node.isValid()) tvAltCredentials->SetFocusedNode(Node);
    (Node.isValid() ? pmNetEntry : pmEmptySpace)->popup(tvAltCredentials->mapToGlobal(Position));
  };

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tbCredentials);
  layout->addWidget(tvAltCredentials, 1);
  // Runs before any sink is bound, so Set and Reset start disabled.
  UpdateActions();
  // Registered so that SkinChanged recolours the drop-down's link. The destructor removes the
  // listener.
  if (TSkinManager* skins = SkinManager()) skins->AddListener(this);
}

TAlternateCredentialsFrame::~TAlternateCredentialsFrame() {
  if (TSkinManager* skins = SkinManager()) skins->RemoveListener(this);
  // Ends editing and releases the data source while the tree still exists.
  BindSink(nullptr);
  // Floating over the window, the drop-down is no child of the frame.
  if (pnlCredentialsPopup->parentWidget() != this) delete pnlCredentialsPopup;
}

void TAlternateCredentialsFrame::BindSink(TAbstractServerNetworkModelSink* Sink) {
  // The old source is torn down first. Editing ends before the tree loses its source, so no editor
  // outlives the nodes it refers to.
  if (FDataSource) {
    EndCredentialsEditing();
    tvAltCredentials->SetDataSource(nullptr);
    FDataSource.reset();
    FSink = nullptr;
  }
  // A null Sink leaves the tree with no data source.
  if (!Sink) return;
  FSink = Sink;
  FDataSource = std::make_unique<TServerAltCredTreeDataSource>(Sink);
  tvAltCredentials->SetDataSource(FDataSource.get());
  ExpandRootNodes(tvAltCredentials);
  UpdateActions();
}

void TAlternateCredentialsFrame::SetReadOnly(bool Value) {
  FReadOnly = Value;
  // Turning read-only closes any open drop-down. Turning it off reopens nothing.
  if (Value) EndCredentialsEditing();
  UpdateActions();
}

void TAlternateCredentialsFrame::UpdateActions() {
  // Set and Reset need a focused node, although Reset then acts on the whole selection.
  const bool enabled = !FReadOnly && tvAltCredentials->FocusedNode().isValid();
  aiSetCredentials->setEnabled(enabled);
  aiResetCredentials->setEnabled(enabled);
}

TBaseServerModelNode* TAlternateCredentialsFrame::ModelNodeOf(const QModelIndex& TreeNode) const {
  if (!TreeNode.isValid()) return nullptr;
  // The record is read from column 0, so any cell of a row maps to the same node. A row without a
  // record gives null.
  return static_cast<TBaseServerModelNode*>(tvAltCredentials->NodeRecord(TreeNode.siblingAtColumn(0)));
}

bool TAlternateCredentialsFrame::NodeExists(int ID) const {
  // False when no sink is bound.
  return FSink && FSink->GetContainer()->FindByID(ID) != nullptr;
}

TCredentialsNode TAlternateCredentialsFrame::CredentialsNodeOf(TBaseServerModelNode* Node) {
  TCredentialsNode result;
  auto* entry = dynamic_cast<TServerAbstractNetEntry*>(Node);
  // Nodes that are not network entries yield a default-constructed TCredentialsNode.
  if (!entry) return result;
  result.ID = entry->ID;
  result.Kind = entry->GetEntryType();
  result.UserName = entry->UserName;
  // A machine offers its own name as machine and default domain. Other entries take a group's
  // server entry name: their own if they are a group, else the one FindParentOfKind returns, and
  // none if there is no group.
  if (result.Kind == netMachine) {
    result.MachineName = entry->Name;
    result.DefaultDomain = entry->Name;
  } else {
    TBaseServerModelNode* group = result.Kind == netGroup ? entry : entry->FindParentOfKind(netGroup);
    if (group) result.DefaultDomain = group->GetServerEntryName();
  }
  return result;
}

void TAlternateCredentialsFrame::SetCredentials() {
  if (FReadOnly) return;
  const QModelIndex focused = tvAltCredentials->FocusedNode();
  if (!focused.isValid()) return;
  tvAltCredentials->setFocus();
  const QModelIndex cell = focused.siblingAtColumn(tvAltCredentialsUserName->ItemIndex());
  // With a cell editor already open, only the drop-down is reopened. Otherwise edit() goes through
  // the column's createEditor, which queues the drop-down itself.
  if (FPopupEdit) {
    DropDown(FPopupEdit);
    return;
  }
  tvAltCredentials->edit(cell);
}

void TAlternateCredentialsFrame::DropDown(TCredentialsPopupEdit* Edit) {
  // Does nothing while already open, so repeated clicks and the queued open do not reopen it.
  if (pnlCredentialsPopup->isVisible() || FReadOnly) return;
  TBaseServerModelNode* node = ModelNodeOf(tvAltCredentials->FocusedNode());
  if (!node) return;
  // The editor is opened before placing, so the sizeHint that PlacePopup reads reflects this
  // node's texts.
  pnlUserNameAndPasswordEditor->Open(CredentialsNodeOf(node));
  ApplyLinkColor();
  // The drop-down floats over the whole window, as a pop-up does, so that a
  // narrow pane does not cut it.
  if (pnlCredentialsPopup->parentWidget() != window()) pnlCredentialsPopup->setParent(window());
  // Placed after reparenting, so the geometry is computed in the window's coordinates.
  PlacePopup(Edit);
  pnlCredentialsPopup->show();
  pnlCredentialsPopup->raise();
  pnlUserNameAndPasswordEditor->edUserName->setFocus();
}

void TAlternateCredentialsFrame::PlacePopup(TCredentialsPopupEdit* Edit) {
  QWidget* host = pnlCredentialsPopup->parentWidget();
  if (!Edit || !host) return;
  // As large as its contents ask (at least 320 across), within the window:
  // under the cell's editor with their right edges together, above it when
  // there is no room below.
  const QSize hint = pnlCredentialsPopup->sizeHint();
  // Example: a hint of 280x150 in an 800x600 window gives 320x150. In a window 300 wide the width
  // is cut to 300.
  const QSize size(std::min(std::max(hint.width(), 320), host->width()), std::min(hint.height(), host->height()));
  // The popup's right edge lines up with the editor's: its left x is the editor's right edge minus
  // the popup width, and its top is the editor's bottom.
  QPoint place = Edit->mapTo(host, QPoint(Edit->width() - size.width(), Edit->height()));
  // If it would pass the host's bottom, it moves above the editor instead.
  if (place.y() + size.height() > host->height()) place.setY(Edit->mapTo(host, QPoint(0, 0)).y() - size.height());
  // The final clamps keep it inside the host. max(0, …) keeps the clamp bounds ordered when the
  // popup is as large as the host.
  place.setX(std::clamp(place.x(), 0, std::max(0, host->width() - size.width())));
  place.setY(std::clamp(place.y(), 0, std::max(0, host->height() - size.height())));
  pnlCredentialsPopup->setGeometry(QRect(place, size));
}

bool TAlternateCredentialsFrame::eventFilter(QObject* Watched, QEvent* Event) {
  // A longer "Log on to" text widens the open drop-down.
  if (Watched == pnlCredentialsPopup && Event->type() == QEvent::LayoutRequest && pnlCredentialsPopup->isVisible() &&
      FPopupEdit)
    QMetaObject::invokeMethod(this, [this] { if (pnlCredentialsPopup->isVisible()) PlacePopup(FPopupEdit); },
                              Qt::QueuedConnection);
  return QFrame::eventFilter(Watched, Event);
}

void TAlternateCredentialsFrame::hideEvent(QHideEvent* Event) {
  // The drop-down floats over the window; it closes with its pane.
  if (pnlCredentialsPopup->isVisible()) EndCredentialsEditing();
  QFrame::hideEvent(Event);
}

void TAlternateCredentialsFrame::EndCredentialsEditing() {
  // The teardown below is reached only on the pass where the editor is no longer open, so IsOpen
  // must be false by the time Closed brings control back.
  if (pnlUserNameAndPasswordEditor->IsOpen()) {
    // Cancel comes back here through the editor's Closed.
    pnlUserNameAndPasswordEditor->CancelCredentials();
    return;
  }
  // Hiding comes first, so that the reparenting below happens off screen.
  pnlCredentialsPopup->hide();
  // Closed, it belongs to the frame again.
  if (pnlCredentialsPopup->parentWidget() != this) pnlCredentialsPopup->setParent(this);
  if (TCredentialsPopupEdit* edit = FPopupEdit) {
    // Cleared before closeEditor, so a pending queued DropDown sees no editor and does nothing.
    FPopupEdit = nullptr;
    auto* delegate = tvAltCredentials->itemDelegateForColumn(tvAltCredentialsUserName->ItemIndex());
    // Emitting the delegate's signal makes the view close and dispose of the cell editor.
    emit delegate->closeEditor(edit, QAbstractItemDelegate::NoHint);
  }
}

void TAlternateCredentialsFrame::Apply(const TCredentialsRequest& Request) {
  // The change runs on the threads manager and the tree shows it only when the server model
  // reports it. The second argument, false, is passed as is.
  TThreadsManager::Instance()->Execute(
      new TSetCredentialsRunnable(Request.NodeID, Request.UserName, Request.UpdatePassword, Request.Password), false);
}

void TAlternateCredentialsFrame::ResetCredentials() {
  if (FReadOnly) return;
  QList<int> ids;
  for (const QModelIndex& treeNode : tvAltCredentials->SelectedNodes())
    if (TBaseServerModelNode* node = ModelNodeOf(treeNode)) ids.append(node->ID);
  if (ids.isEmpty()) return;
  const TModalResult answer = TMessageBoxForm::ShowMessageBox(
      QStringLiteral("Are you sure you want to reset the credentials for selected item%1?")
          .arg(ids.size() > 1 ? QStringLiteral("s") : QString()),
      QStringLiteral("Reset Credentials"), 1, {mbYes, mbNo}, QStringLiteral("BASEAPP_Clear_32"));
  // Anything but Yes cancels. A reset is sent as an empty user name and empty password with the
  // password flag set.
  if (answer != mrYes) return;
  // Nodes the server deleted during the question are left out.
  for (int id : ids)
    if (NodeExists(id)) Apply(TCredentialsRequest{id, QString(), true, QString()});
}

// The skin name is ignored, and every skin change picks the link colour again.
void TAlternateCredentialsFrame::SkinChanged(const QString&) { ApplyLinkColor(); }

void TAlternateCredentialsFrame::ApplyLinkColor() {
  // The drop-down stands on the frame's colour, where the skin's link colour
  // (chosen for the content) may not read.
  pnlUserNameAndPasswordEditor->SetLinkColor(ReadableLinkColor(pnlUserNameAndPasswordEditor->lblAnotherDomain));
}
