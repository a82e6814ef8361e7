/*
 * Shows a checkable tree of network entries with a caption, check and expand buttons and two
 * context menus, and keeps an ordered list of the checked machine nodes and their entry ids. Setup
 * binds the links mirror through the base class, checks the preselected entries and counts their
 * machines by hand. After that, the base class's per-node callback feeds MachineCheckChanged,
 * which updates both lists and raises OnSelectionChanged. The validation classes read the count of
 * the lists, and a group rule passes when either of two trees has at least one machine checked.
 */
#include "TBaseSelectModelNetEntriesVisualizator_Frame.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSet>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <functional>

#include "Images_DataModule.h"
#include "TEllipsisLabel_Unit.h"
#include "TServerModelSinks_Unit.h"
#include "widgets/VirtualTreeList.h"

namespace {

constexpr int kToolbarRowHeight = 22;
constexpr int kFolderImage = 4;

// Only link nodes of kind netMachine that carry an entry id count as machines; folders, other
// kinds and links with id -1 yield null.
const TServerLinkModelNode* MachineLink(const TBaseServerModelNode* Node) {
  const auto* link = dynamic_cast<const TServerLinkModelNode*>(Node);
  return link && link->Kind == netMachine && link->EntryID != -1 ? link : nullptr;
}

}  // namespace

TBaseSelectModelNetEntriesVisualizator::TBaseSelectModelNetEntriesVisualizator(QWidget* Owner)
    : TCheckedTreeModelVisualizator(Owner) {
  // Each action gets an object name, a caption that doubles as tooltip, and a handler bound to
  // this frame's lifetime through the connect context.
  auto makeAction = [this](const char* Name, const QString& Caption, std::function<void()> Run) {
    auto* action = new QAction(Caption, this);
    action->setObjectName(QString::fromLatin1(Name));
    action->setToolTip(Caption);
    connect(action, &QAction::triggered, this, std::move(Run));
    return action;
  };
  aiCheckAll = makeAction("aiCheckAll", QStringLiteral("Check All"), [this] { CheckAll(); });
  aiUncheckAll = makeAction("aiUncheckAll", QStringLiteral("Uncheck All"), [this] { UncheckAll(); });
  aiFullExpand = makeAction("aiFullExpand", QStringLiteral("Full Expand"), [this] { FullExpand(); });
  aiFullCollapse = makeAction("aiFullCollapse", QStringLiteral("Full Collapse"), [this] { FullCollapse(); });
  // The selection actions work on TopSelectedNodes, so a selected node inside a selected subtree
  // is not handled a second time.
  aiInvertSelected =
      makeAction("aiInvertSelected", QStringLiteral("Invert Selected"), [this] { InvertTreeNodes(TopSelectedNodes()); });
  aiCheckSelected = makeAction("aiCheckSelected", QStringLiteral("Check Selected"),
                               [this] { CheckTreeNodes(TopSelectedNodes(), true); });
  aiUncheckSelected = makeAction("aiUncheckSelected", QStringLiteral("Uncheck Selected"),
                                 [this] { CheckTreeNodes(TopSelectedNodes(), false); });

  CheckedTreeDescToolbar = new QToolBar(QStringLiteral("CheckedTreeDescToolbar"), this);
  CheckedTreeDescToolbar->setObjectName(QStringLiteral("CheckedTreeDescToolbar"));
  FCaption = new TEllipsisLabel(CheckedTreeDescToolbar);
  FCaption->setObjectName(QStringLiteral("CaptionItem"));
  CheckedTreeDescToolbar->addWidget(FCaption);
  CheckedTreeControlToolbar = new QToolBar(QStringLiteral("CheckedTreeControlToolbar"), this);
  CheckedTreeControlToolbar->setObjectName(QStringLiteral("CheckedTreeControlToolbar"));
  CheckedTreeControlToolbar->addAction(aiCheckAll);
  CheckedTreeControlToolbar->addAction(aiUncheckAll);
  CheckedTreeControlToolbar->addSeparator();
  CheckedTreeControlToolbar->addAction(aiFullExpand);
  CheckedTreeControlToolbar->addAction(aiFullCollapse);
  for (QToolBar* bar : {CheckedTreeDescToolbar, CheckedTreeControlToolbar}) {
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setFixedHeight(kToolbarRowHeight);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  }
  // The buttons keep their room; the caption stands beside them where both
  // fit and on a row of its own above them where not, and gives way (with an
  // ellipsis) only in a frame narrower than itself. In a frame narrower than
  // the buttons alone, those that do not fit go to the bar's extension menu
  // instead of being cut.
  CheckedTreeDescToolbar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // The row direction is switched by ArrangeCaption; the caption bar stretches (factor 1) while
  // the buttons keep their width on the left.
  FCaptionRow = new QBoxLayout(QBoxLayout::LeftToRight);
  FCaptionRow->setContentsMargins(0, 0, 0, 0);
  FCaptionRow->setSpacing(0);
  FCaptionRow->addWidget(CheckedTreeDescToolbar, 1);
  FCaptionRow->addWidget(CheckedTreeControlToolbar, 0, Qt::AlignLeft);
  // Index 0 puts the caption row above the tree in the base class's vertical layout.
  static_cast<QVBoxLayout*>(layout())->insertLayout(0, FCaptionRow);

  pmTreeList = new QMenu(this);
  pmTreeList->setObjectName(QStringLiteral("pmTreeList"));
  pmTreeList->addActions({aiCheckSelected, aiUncheckSelected, aiInvertSelected});
  pmTreeList->addSeparator();
  pmTreeList->addActions({aiCheckAll, aiUncheckAll});
  pmTreeList->addSeparator();
  pmTreeList->addActions({aiFullExpand, aiFullCollapse});
  pmEmptySpace = new QMenu(this);
  pmEmptySpace->setObjectName(QStringLiteral("pmEmptySpace"));
  pmEmptySpace->addActions({aiCheckAll, aiUncheckAll});
  pmEmptySpace->addSeparator();
  pmEmptySpace->addActions({aiFullExpand, aiFullCollapse});

  if (TImagesDM* images = ImagesDM()) TreeList()->SetImages(&images->NetworkTreeImageList);
  // A node whose type cell is empty gets no image; type -1 gets the folder image; any other type
  // is itself the image index.
  TreeList()->OnGetNodeImageIndex = [this](const QModelIndex& Node) {
    const QVariant type = TreeList()->NodeValue(Node, TypeColumn->ItemIndex());
    if (type.isNull()) return -1;
    return type.toInt() == -1 ? kFolderImage : type.toInt();
  };
  // The menu depends on whether the click hit a node, and the viewport position is mapped to
  // screen coordinates for popup.
  TreeList()->OnContextMenu = [this](const QPoint& Position, const QModelIndex&) {
    PopupMenuAt(Position)->popup(TreeList()->viewport()->mapToGlobal(Position));
  };
}

// The callback into this object is cleared before the mirror is unbound, while this class's lists
// still exist.
TBaseSelectModelNetEntriesVisualizator::~TBaseSelectModelNetEntriesVisualizator() {
  OnNodeCheckChanged = nullptr;
  UnbindSink();
}

QMenu* TBaseSelectModelNetEntriesVisualizator::PopupMenuAt(const QPoint& Position) const {
  return TreeList()->HitTest(Position).Node.isValid() ? pmTreeList : pmEmptySpace;
}

void TBaseSelectModelNetEntriesVisualizator::SetCaption(const QString& Caption) {
  FCaption->setText(Caption);
  FCaption->setToolTip(Caption);
  ArrangeCaption();
}

// Caption and buttons share a row only when both fit in the frame's width; otherwise they stack.
void TBaseSelectModelNetEntriesVisualizator::ArrangeCaption() {
  // The caption's text, the bars' own margins and the buttons.
  const int caption = FCaption->sizeHint().width() + CheckedTreeDescToolbar->contentsMargins().left() +
                      CheckedTreeDescToolbar->contentsMargins().right() +
                      2 * CheckedTreeDescToolbar->style()->pixelMetric(QStyle::PM_ToolBarItemMargin) + 8;
  // For example, a 150-pixel caption and 200 pixels of buttons sit beside each other in a
  // 400-pixel frame, but stack in a 300-pixel one.
  const bool beside = caption + CheckedTreeControlToolbar->sizeHint().width() <= width();
  const QBoxLayout::Direction direction = beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  // The direction is set only on change, so a resize that keeps the arrangement does not relayout
  // the row.
  if (FCaptionRow->direction() != direction) FCaptionRow->setDirection(direction);
}

void TBaseSelectModelNetEntriesVisualizator::resizeEvent(QResizeEvent* Event) {
  TCheckedTreeModelVisualizator::resizeEvent(Event);
  ArrangeCaption();
}

QString TBaseSelectModelNetEntriesVisualizator::Caption() const { return FCaption->text(); }

void TBaseSelectModelNetEntriesVisualizator::Setup(const QString& Caption, TAbstractServerNetworkModelSink* Sink,
                                                   const QList<TBaseServerModelNode*>* PreselectedEntries) {
  // The callback is off while binding and preselecting, so the resets and checks made here do not
  // reach the machine lists one node at a time.
  OnNodeCheckChanged = nullptr;
  SetCaption(Caption);
  BindSink(Sink);
  if (PreselectedEntries) {
    CheckNodes(*PreselectedEntries, true);
    // A node reached twice, such as one that is preselected and also lies under another
    // preselected entry, is counted once thanks to this set.
    QSet<const TBaseServerModelNode*> counted;
    std::function<void(TBaseServerModelNode*)> walk = [&](TBaseServerModelNode* Node) {
      if (MachineLink(Node) && !counted.contains(Node)) {
        counted.insert(Node);
        FCheckedMachineNodes.Append(Node);
        FCheckedMachineIDs.Append(MachineLink(Node)->EntryID);
      }
      for (TBaseTreeNode* child : Node->GetChildren()) walk(static_cast<TBaseServerModelNode*>(child));
    };
    for (TBaseServerModelNode* node : *PreselectedEntries) walk(node);
  }
  // From here on, each check change of a machine node keeps the lists up to date.
  OnNodeCheckChanged = [this](TBaseServerModelNode* Node) { MachineCheckChanged(Node); };
  // Raised once even when nothing was preselected, so listeners see the initial count.
  SelectionChanged();
}

void TBaseSelectModelNetEntriesVisualizator::MachineCheckChanged(TBaseServerModelNode* Node) {
  const TServerLinkModelNode* machine = MachineLink(Node);
  if (!machine) return;
  // State 1 is unchecked: the node's first entry and its id leave the lists; any other state
  // appends them again.
  if (Node->CheckState == 1) {
    FCheckedMachineNodes.RemoveFirst(Node);
    FCheckedMachineIDs.RemoveFirst(machine->EntryID);
  } else {
    FCheckedMachineNodes.Append(Node);
    FCheckedMachineIDs.Append(machine->EntryID);
  }
  SelectionChanged();
}

void TBaseSelectModelNetEntriesVisualizator::SelectionChanged() {
  if (OnSelectionChanged) OnSelectionChanged(this);
}

QModelIndexList TBaseSelectModelNetEntriesVisualizator::TopSelectedNodes() const {
  // A node is kept unless one of its ancestors is also selected; ancestors are looked up by their
  // column-0 index.
  const QModelIndexList selected = TreeList()->SelectedNodes();
  QSet<QModelIndex> all(selected.begin(), selected.end());
  QModelIndexList top;
  for (const QModelIndex& node : selected) {
    bool below = false;
    for (QModelIndex parent = node.parent(); parent.isValid() && !below; parent = parent.parent())
      below = all.contains(parent.siblingAtColumn(0));
    if (!below) top.append(node);
  }
  return top;
}

TModelVisualizatorValidationObject::TModelVisualizatorValidationObject(
    TBaseSelectModelNetEntriesVisualizator* Visualizator, const QString& DisplayName)
    : TAbstractValidationObject(Visualizator, DisplayName), FVisualizator(Visualizator) {}

bool TModelVisualizatorValidationObject::IsEnabled() { return FVisualizator->TreeList()->isEnabled(); }

int TModelVisualizatorValidationObject::GetSelectionCount() { return FVisualizator->GetCheckedMachineCount(); }

namespace {

// Null when the rule's validation object does not report a selection count; ValidateGroup then
// counts it as zero.
ISelectionCountValidator* CountOf(const std::unique_ptr<TObjectValidator>& Validator) {
  return dynamic_cast<ISelectionCountValidator*>(Validator->ValidationObject());
}

}  // namespace

// The count interfaces are taken in the initializers, before the body moves the validators into
// the group.
TEmptyMachinesSelectionValidatorEx::TEmptyMachinesSelectionValidatorEx(std::unique_ptr<TObjectValidator> FirstValidator,
                                                                       std::unique_ptr<TObjectValidator> SecondValidator)
    : FFirst(CountOf(FirstValidator)), FSecond(CountOf(SecondValidator)) {
  AddValidator(std::move(FirstValidator));
  AddValidator(std::move(SecondValidator));
}

TValidationResult TEmptyMachinesSelectionValidatorEx::ValidateGroup(QString& Message) {
  // For example, counts 0 and 2 give a valid group; 0 and 0 give the error message.
  const int count = (FFirst ? FFirst->GetSelectionCount() : 0) + (FSecond ? FSecond->GetSelectionCount() : 0);
  if (count != 0) return vrValid;
  Message = QStringLiteral("At least one machine should be checked to continue.");
  return vrError;
}
