/*
 * Shows the stored layouts in a one-column list and turns each user command into a pending
 * TLayoutOperation instead of changing the layout manager at once. Each command is one QAction,
 * shared by a button and the context menu, and UpdateControls enables the actions from the
 * selection. Each row keeps its last accepted name under NameRole, so an in-place edit can be
 * checked against it and reverted to it. FFilling is raised while the code changes rows, so the
 * itemChanged handler ignores those changes. SaveValues replays the operations in order on the
 * layout manager, then signals that the layouts changed.
 */
#include "TPrefGroupApplicationLayoutsUI_Frame.h"

#include <QAction>
#include <QBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include "EnterLayout_Form.h"
#include "SkinUtils_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TBaseLayoutManager_Unit.h"
#include "TBaseUIApplication_Unit.h"

namespace {

// The role that holds each row's last accepted name; RowEdited compares an edit with it and falls
// back to it.
constexpr int NameRole = Qt::UserRole;

QAction* CreateCommand(QWidget* Owner, const char* Name, const QString& Caption) {
  auto* action = new QAction(Caption, Owner);
  action->setObjectName(QString::fromLatin1(Name));
  return action;
}

// The button mirrors its action: a click triggers the action, and the button's enabled state
// follows the action whenever the action changes, so UpdateControls only has to set the actions.
QPushButton* CreateCommandButton(QWidget* Parent, const char* Name, QAction* Action) {
  auto* button = new QPushButton(Action->text(), Parent);
  button->setObjectName(QString::fromLatin1(Name));
  button->setAutoDefault(true);
  QObject::connect(button, &QPushButton::clicked, Action, &QAction::trigger);
  QObject::connect(Action, &QAction::changed, button, [button, Action] { button->setEnabled(Action->isEnabled()); });
  return button;
}

}  // namespace

TBaseLayoutManager* TPrefGroupApplicationLayoutsUIFrame::LayoutManager() {
  TBaseUIApplication* app = UIApplication();
  // Null without a UI application; Load then leaves the list empty and SaveValues changes nothing.
  return app ? app->GetLayoutManager() : nullptr;
}

TPrefGroupApplicationLayoutsUIFrame::TPrefGroupApplicationLayoutsUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent, {.Caption = QStringLiteral("Stored Layouts"),
                   .Description = QStringLiteral(
                       "You can create new layout, modify existing one or choose from already saved layouts. Currently "
                       "active layout is colored gray and cannot be either renamed or deleted."),
                   .ImageName = QStringLiteral("BASEAPP_Layout_32")}) {}

void TPrefGroupApplicationLayoutsUIFrame::InitControls() {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  pnlGroupData->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  LayoutTreeList = new QTreeWidget(pnlGroupData);
  LayoutTreeList->setObjectName(QStringLiteral("LayoutTreeList"));
  LayoutTreeList->setRootIsDecorated(false);
  LayoutTreeList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  LayoutTreeList->setColumnCount(1);
  LayoutTreeList->setHeaderLabels({QStringLiteral("Layout Name")});
  LayoutTreeList->header()->setSectionsMovable(false);
  LayoutTreeList->header()->setSectionResizeMode(QHeaderView::Stretch);
  // Editing starts only through editItem from the Rename command, never from clicks or keys.
  LayoutTreeList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  LayoutTreeList->setMinimumHeight(180);

  aiDeleteSelected = CreateCommand(this, "aiDeleteSelected", QStringLiteral("Delete"));
  aiRenameSelected = CreateCommand(this, "aiRenameSelected", QStringLiteral("Rename"));
  aiNew = CreateCommand(this, "aiNew", QStringLiteral("New"));
  aiUseSelected = CreateCommand(this, "aiUseSelected", QStringLiteral("Use Layout"));
  aiResetSelected = CreateCommand(this, "aiResetSelected", QStringLiteral("Reset"));
  connect(aiDeleteSelected, &QAction::triggered, this, [this] { aiDeleteSelectedExecute(); });
  connect(aiRenameSelected, &QAction::triggered, this, [this] { aiRenameSelectedExecute(); });
  connect(aiNew, &QAction::triggered, this, [this] { aiNewExecute(); });
  connect(aiUseSelected, &QAction::triggered, this, [this] { aiUseSelectedExecute(); });
  connect(aiResetSelected, &QAction::triggered, this, [this] { aiResetSelectedExecute(); });

  // The context menu: New, Rename, | Use Layout, Reset, | Delete.
  LayoutTreeList->setContextMenuPolicy(Qt::ActionsContextMenu);
  // Each call makes a new separator owned by the list, because the menu needs two of them.
  const auto separator = [this] {
    auto* line = new QAction(LayoutTreeList);
    line->setSeparator(true);
    return line;
  };
  LayoutTreeList->addActions(
      {aiNew, aiRenameSelected, separator(), aiUseSelected, aiResetSelected, separator(), aiDeleteSelected});

  auto* buttons = new QVBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addWidget(CreateCommandButton(pnlGroupData, "btDelete", aiDeleteSelected));
  buttons->addWidget(CreateCommandButton(pnlGroupData, "btRename", aiRenameSelected));
  buttons->addWidget(CreateCommandButton(pnlGroupData, "btNew", aiNew));
  buttons->addWidget(CreateCommandButton(pnlGroupData, "btUseLayout", aiUseSelected));
  buttons->addWidget(CreateCommandButton(pnlGroupData, "btReset", aiResetSelected));
  buttons->addStretch(1);
  auto* layout = new QHBoxLayout(pnlGroupData);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(LayoutTreeList, 1);
  layout->addLayout(buttons);

  // Both the selection and the current row feed UpdateControls, since the single-row commands act
  // on the focused row.
  connect(LayoutTreeList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateControls(); });
  connect(LayoutTreeList, &QTreeWidget::currentItemChanged, this, [this] { UpdateControls(); });
  connect(LayoutTreeList, &QTreeWidget::itemDoubleClicked, this, [this] { aiRenameSelectedExecute(); });
  // This also fires when the code changes a row's text, data, colour or flags; RowEdited skips
  // those changes through FFilling.
  connect(LayoutTreeList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item) { RowEdited(Item); });
  // Runs once before any rows exist, so every command starts disabled.
  UpdateControls();
}

void TPrefGroupApplicationLayoutsUIFrame::BeforeShow() {
  // The one group of its page fills it.
  if (auto* box = parentWidget() ? qobject_cast<QBoxLayout*>(parentWidget()->layout()) : nullptr)
    box->setStretchFactor(this, 1);
}

bool TPrefGroupApplicationLayoutsUIFrame::IsActive(const QString& Name) const {
  // Names compare without case, so "Main" and "main" are the same layout for the active check, for
  // renames and for duplicates.
  return Name.compare(FActiveName, Qt::CaseInsensitive) == 0;
}

QStringList TPrefGroupApplicationLayoutsUIFrame::RowNames() const {
  QStringList names;
  for (int i = 0; i < LayoutTreeList->topLevelItemCount(); ++i) names.append(LayoutTreeList->topLevelItem(i)->text(0));
  return names;
}

QTreeWidgetItem* TPrefGroupApplicationLayoutsUIFrame::FocusedRow() const { return LayoutTreeList->currentItem(); }

QTreeWidgetItem* TPrefGroupApplicationLayoutsUIFrame::AddRow(const QString& Name) {
  // Setting the text and the name role emits itemChanged; the flag keeps RowEdited from taking a
  // new row for a rename.
  FFilling = true;
  auto* item = new QTreeWidgetItem(LayoutTreeList, {Name});
  item->setData(0, NameRole, Name);
  FFilling = false;
  return item;
}

void TPrefGroupApplicationLayoutsUIFrame::RepaintRows() {
  FFilling = true;
  // The active layout's gray: the disabled text's, darkened toward the
  // text where it would not read on the list (a theme's disabled text is
  // not meant to be read).
  const QPalette& list = LayoutTreeList->palette();
  // The active row's brush is ReadableShade's result, given the disabled text, the active text and
  // the base colours.
  const QBrush gray = ReadableShade(list.color(QPalette::Disabled, QPalette::Text),
                                    list.color(QPalette::Active, QPalette::Text),
                                    list.color(QPalette::Active, QPalette::Base));
  for (int i = 0; i < LayoutTreeList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = LayoutTreeList->topLevelItem(i);
    const bool active = IsActive(item->text(0));
    item->setForeground(0, active ? gray : palette().brush(QPalette::Active, QPalette::Text));
    // Only rows other than the active one get the editable flag, so the active layout is never
    // edited in place.
    item->setFlags(active ? item->flags() & ~Qt::ItemIsEditable : item->flags() | Qt::ItemIsEditable);
  }
  FFilling = false;
}

void TPrefGroupApplicationLayoutsUIFrame::Load(bool /*Defaults*/) {
  FFilling = true;
  // Clearing the pending operations drops every unsaved change, including an active layout that
  // was chosen but not saved.
  LayoutTreeList->clear();
  FOperations.clear();
  FFilling = false;
  if (TBaseLayoutManager* layouts = LayoutManager()) {
    for (const QString& name : layouts->LayoutNames()) AddRow(name);
    // Without a manager, FActiveName keeps its earlier value.
    FActiveName = layouts->ActiveLayoutName();
  }
  RepaintRows();
  UpdateControls();
}

void TPrefGroupApplicationLayoutsUIFrame::UpdateControls() {
  if (!LayoutTreeList) return;
  const QList<QTreeWidgetItem*> selected = LayoutTreeList->selectedItems();
  // With no row or several rows selected, only Delete can apply; it is enabled even when the
  // active row is among them, because aiDeleteSelectedExecute skips that row.
  if (selected.size() != 1) {
    aiRenameSelected->setEnabled(false);
    aiUseSelected->setEnabled(false);
    aiResetSelected->setEnabled(false);
    aiDeleteSelected->setEnabled(!selected.isEmpty());
    return;
  }
  QTreeWidgetItem* focused = FocusedRow();
  // The focused row decides the three commands, and Reset stays enabled even for the active
  // layout.
  const bool other = focused && !IsActive(focused->text(0));
  aiRenameSelected->setEnabled(other);
  aiDeleteSelected->setEnabled(other);
  aiUseSelected->setEnabled(other);
  aiResetSelected->setEnabled(true);
}

void TPrefGroupApplicationLayoutsUIFrame::aiNewExecute() {
  QTreeWidgetItem* focused = FocusedRow();
  // The new layout is copied from the focused row, or from the active layout when no row has
  // focus.
  QString base = focused ? focused->text(0) : FActiveName;
  QString name;
  // The dialog gets the current names to check against; any answer other than 1 cancels.
  if (TEnterLayoutForm::AskLayoutName(window(), RowNames(), base, name) != 1) return;
  AddRow(name);
  RepaintRows();
  // Create holds the new name and its base; the copy itself is made only at save time.
  FOperations.push_back({TLayoutOperation::Create, name, base});
  UpdateControls();
}

void TPrefGroupApplicationLayoutsUIFrame::aiRenameSelectedExecute() {
  QTreeWidgetItem* focused = FocusedRow();
  // The active row is never renamed, so double-clicking it does nothing.
  if (!focused || IsActive(focused->text(0))) return;
  LayoutTreeList->editItem(focused, 0);
}

void TPrefGroupApplicationLayoutsUIFrame::RowEdited(QTreeWidgetItem* Item) {
  if (FFilling) return;
  const QString oldName = Item->data(0, NameRole).toString();
  const QString newName = Item->text(0).trimmed();
  // An empty name, one over MaxLayoutNameLength characters, or one equal to the old name ignoring
  // case is refused; for example "Work" edited to "work " trims to "work", matches "Work", and is
  // silently reverted.
  bool refused =
      newName.isEmpty() || newName.size() > MaxLayoutNameLength || newName.compare(oldName, Qt::CaseInsensitive) == 0;
  // The loop stops at the first clash: any other row with the same name, ignoring case, refuses
  // the edit.
  for (int i = 0; i < LayoutTreeList->topLevelItemCount() && !refused; ++i) {
    QTreeWidgetItem* other = LayoutTreeList->topLevelItem(i);
    refused = other != Item && other->text(0).compare(newName, Qt::CaseInsensitive) == 0;
  }
  FFilling = true;
  // A refused edit puts the old name back, and the flag keeps this setText from calling RowEdited
  // again.
  Item->setText(0, refused ? oldName : newName);
  if (!refused) Item->setData(0, NameRole, newName);
  FFilling = false;
  // The new name goes in Name and the old one in Second, matching RenameLayout(old, new) in
  // SaveValues; renaming A to B and then B to C queues two renames, replayed in that order.
  if (!refused) FOperations.push_back({TLayoutOperation::Rename, newName, oldName});
  UpdateControls();
}

void TPrefGroupApplicationLayoutsUIFrame::aiDeleteSelectedExecute() {
  // Rows are walked from the end, so deleting one does not shift the indexes still to be visited.
  LayoutTreeList->setUpdatesEnabled(false);
  for (int i = LayoutTreeList->topLevelItemCount() - 1; i >= 0; --i) {
    QTreeWidgetItem* item = LayoutTreeList->topLevelItem(i);
    // The active layout is never deleted, even when selected.
    if (!item->isSelected() || IsActive(item->text(0))) continue;
    // The name is recorded before the item is deleted, while its text can still be read.
    FOperations.push_back({TLayoutOperation::Delete, item->text(0), {}});
    delete item;
  }
  LayoutTreeList->setUpdatesEnabled(true);
  UpdateControls();
}

void TPrefGroupApplicationLayoutsUIFrame::aiUseSelectedExecute() {
  QTreeWidgetItem* focused = FocusedRow();
  if (!focused) return;
  FActiveName = focused->text(0);
  // Only one Use is kept pending: choosing A and then B leaves a single Use of B, after all
  // earlier operations.
  for (auto it = FOperations.begin(); it != FOperations.end(); ++it)
    if (it->Kind == TLayoutOperation::Use) {
      FOperations.erase(it);
      break;
    }
  FOperations.push_back({TLayoutOperation::Use, FActiveName, {}});
  RepaintRows();
  UpdateControls();
}

void TPrefGroupApplicationLayoutsUIFrame::aiResetSelectedExecute() {
  // Reset is queued for any focused row, the active one included; choosing it twice queues it
  // twice.
  if (QTreeWidgetItem* focused = FocusedRow()) FOperations.push_back({TLayoutOperation::Reset, focused->text(0), {}});
  UpdateControls();
}

void TPrefGroupApplicationLayoutsUIFrame::BringDialogToFront() {
  // Called after Use and Reset so the preferences dialog ends on top; a hidden dialog is left
  // alone.
  if (QWidget* dialog = window(); dialog && dialog->isVisible()) {
    dialog->raise();
    dialog->activateWindow();
  }
}

void TPrefGroupApplicationLayoutsUIFrame::SaveValues() {
  TBaseLayoutManager* layouts = LayoutManager();
  if (!layouts) return;
  // The list is taken out before the replay, so each operation runs once; clear leaves the member
  // empty whatever the move left in it.
  const std::vector<TLayoutOperation> operations = std::move(FOperations);
  FOperations.clear();
  for (const TLayoutOperation& operation : operations) {
    switch (operation.Kind) {
      case TLayoutOperation::Create:
        // CopyLayout gets the new name first and the base layout second.
        layouts->CopyLayout(operation.Name, operation.Second);
        break;
      case TLayoutOperation::Rename:
        layouts->RenameLayout(operation.Second, operation.Name);
        break;
      case TLayoutOperation::Delete:
        layouts->DeleteLayout(operation.Name);
        break;
      case TLayoutOperation::Use:
        // What was arranged since the last save is kept, as the window's
        // layout list does before it switches.
        layouts->SaveActiveLayout();
        layouts->ActivateLayout(operation.Name);
        BringDialogToFront();
        break;
      case TLayoutOperation::Reset:
        // A failed reset is only logged as a warning, and only when a log manager exists; the
        // remaining operations still run.
        if (!layouts->ResetLayout(operation.Name))
          if (TBaseLogManager* log = LogManager())
            log->LogWarning(QStringLiteral("Reset Layout"),
                            QStringLiteral("Unable to reset '%1' window layout.").arg(operation.Name));
        BringDialogToFront();
        break;
    }
  }
  // Emitted once after all operations, even when there were none.
  emit layouts->LayoutsChanged();
}
