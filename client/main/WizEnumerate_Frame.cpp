/*
 * Builds and runs the network enumeration page: the user chooses between enumerating every group
 * and enumerating only the groups ticked in a checkable list. Three actions (refresh, check all,
 * uncheck all) drive both the push buttons and the list's context menu, and UpdateControls enables
 * them, together with the list, only while the Selected option is chosen. The list is filled from
 * GetNetworkDomainNames, and the starting nodes decide the initial option and ticks. FUpdating
 * silences itemChanged during bulk changes so that each bulk change reports DataChanged once, and
 * CanFinish asks the validation manager.
 */
#include "WizEnumerate_Frame.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "NetworkWizardUtils_Unit.h"
#include "TDialogDecorator_Frame.h"
#include "Validators_Unit.h"

namespace {

// Shown beside the Enumerate All option by AddPictureOption; kSelectedDescription does the same
// for the Selected option.
const char kAllDescription[] =
    "Choosing this option will result in all the groups in your network being enumerated, so the whole network "
    "structure is build after the enumeration process is completed. Any Groups and Machines that are unavailable "
    "during the enumeration process will be removed.";

const char kSelectedDescription[] =
    "This option allows you to choose the groups to be enumerated, whereas the other available groups won't be "
    "changed. The Refresh Groups button can be used to retrieve the Groups which were not available at the start of "
    "the enumeration process.";

// Kinds InitPage tests: any node of the first kind keeps Enumerate All, and nodes of the second
// supply the group names to tick.
constexpr int kNetworkKind = 0;
constexpr int kGroupKind = 1;

// Each changed signal of the action copies its enabled state to the button, so disabling the
// action disables the button. The caption is taken only once, at creation. With autoDefault,
// Return presses the focused button.
QPushButton* ActionButton(QAction* Action, const char* Name, QWidget* Parent) {
  auto* button = new QPushButton(Action->text(), Parent);
  button->setObjectName(QString::fromLatin1(Name));
  button->setAutoDefault(true);
  QObject::connect(button, &QPushButton::clicked, Action, &QAction::trigger);
  QObject::connect(Action, &QAction::changed, button, [button, Action] { button->setEnabled(Action->isEnabled()); });
  return button;
}

}  // namespace

TWizEnumerateFrame::TWizEnumerateFrame(IWizardForm* Wizard, const QList<TWizardNode>& Nodes, QWidget* Parent)
    : TWizBasePageFrame(Wizard, Parent), FNodes(Nodes) {
  setObjectName(QStringLiteral("WizEnumerateFrame"));
  rbEnumerateAll = new QRadioButton(QStringLiteral("Enumerate All (Recommended)"), pnClient);
  rbEnumerateAll->setObjectName(QStringLiteral("rbEnumerateAll"));
  rbEnumerateAll->setChecked(true);
  rbEnumerateSelected = new QRadioButton(QStringLiteral("Enumerate Selected Groups"), pnClient);
  rbEnumerateSelected->setObjectName(QStringLiteral("rbEnumerateSelected"));

  aiRefreshGroups = new QAction(QStringLiteral("Refresh Groups"), this);
  aiRefreshGroups->setObjectName(QStringLiteral("aiRefreshGroups"));
  aiCheckAll = new QAction(QStringLiteral("Check All"), this);
  aiCheckAll->setObjectName(QStringLiteral("aiCheckAll"));
  aiUncheckAll = new QAction(QStringLiteral("Uncheck All"), this);
  aiUncheckAll->setObjectName(QStringLiteral("aiUncheckAll"));
  connect(aiRefreshGroups, &QAction::triggered, this, &TWizEnumerateFrame::RefreshGroups);
  connect(aiCheckAll, &QAction::triggered, this, [this] { CheckAllGroups(true); });
  connect(aiUncheckAll, &QAction::triggered, this, [this] { CheckAllGroups(false); });

  auto* groups = new QWidget(pnClient);
  groups->setObjectName(QStringLiteral("pnlGroups"));
  clbDomains = new QListWidget(groups);
  clbDomains->setObjectName(QStringLiteral("clbDomains"));
  // The list's own actions become its right-click menu.
  clbDomains->setContextMenuPolicy(Qt::ActionsContextMenu);
  clbDomains->addAction(aiCheckAll);
  clbDomains->addAction(aiUncheckAll);
  // Mouse presses reach the viewport, not the list itself, so the filter is installed there.
  clbDomains->viewport()->installEventFilter(this);
  // Bulk updates set FUpdating and report a single DataChanged afterwards, instead of one for each
  // item.
  connect(clbDomains, &QListWidget::itemChanged, this, [this] {
    if (!FUpdating) DataChanged(clbDomains);
  });
  pnlButtons = new QWidget(groups);
  pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
  btnRefreshGroups = ActionButton(aiRefreshGroups, "btnRefreshGroups", pnlButtons);
  btnCheckAll = ActionButton(aiCheckAll, "btnCheckAll", pnlButtons);
  btnUncheckAll = ActionButton(aiUncheckAll, "btnUncheckAll", pnlButtons);
  auto* buttons = new QVBoxLayout(pnlButtons);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(6);
  for (QPushButton* button : {btnRefreshGroups, btnCheckAll, btnUncheckAll}) {
    button->setFixedWidth(100);
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  auto* groupsLayout = new QHBoxLayout(groups);
  groupsLayout->setContentsMargins(0, 4, 0, 0);
  groupsLayout->setSpacing(8);
  groupsLayout->addWidget(clbDomains, 1);
  groupsLayout->addWidget(pnlButtons);

  auto* layout = new QGridLayout(pnClient);
  layout->setContentsMargins(16, 12, 16, 12);
  layout->setHorizontalSpacing(12);
  layout->setVerticalSpacing(4);
  layout->setColumnStretch(1, 1);
  AddPictureOption(layout, 0, rbEnumerateAll, QStringLiteral("BASEAPP_Network_32"),
                   QString::fromLatin1(kAllDescription));
  layout->setRowMinimumHeight(2, 8);
  AddPictureOption(layout, 3, rbEnumerateSelected, QStringLiteral("BASEAPP_Domain_32"),
                   QString::fromLatin1(kSelectedDescription));
  // The group list panel sits under the Selected option's text in column 1, and row 5 takes the
  // spare height.
  layout->addWidget(groups, 5, 1);
  layout->setRowStretch(5, 1);

  auto validator = std::make_unique<TcxCheckListBoxObjectValidator>(clbDomains, QStringLiteral("Domains"));
  validator->AddValidator(std::make_unique<TEmptyGroupSelectionValidator>());
  ValidationManager()->AddValidator(std::move(validator));

  // Only the button being switched on acts, so each switch updates and reports once.
  for (QRadioButton* button : {rbEnumerateAll, rbEnumerateSelected})
    connect(button, &QRadioButton::toggled, this, [this, button](bool On) {
      if (!On) return;
      UpdateControls();
      DataChanged(button);
    });
}

void TWizEnumerateFrame::InitPage() {
  Decorator->SetTitle(QStringLiteral("Network Enumeration"));
  Decorator->SetLogo(QStringLiteral("BASEAPP_EnumLan_48"));
  Decorator->SetDescription(
      QStringLiteral("In this step, you can specify the operation scope of the automated enumeration process. Make a "
                     "selection here if you want to scan either the whole network or particular groups for "
                     "computers."));
  QStringList names;
  // A negative result is taken as failure and leaves the list as it was.
  const auto result = static_cast<std::int32_t>(GetNetworkDomainNames(names));
  if (result >= 0) AddGroups(names);
  bool network = false;
  QStringList groups;
  for (const TWizardNode& node : FNodes) {
    if (node.Kind == kNetworkKind) network = true;
    if (node.Kind == kGroupKind) groups.append(node.Name);
  }
  // Example: with one group node "Work", no network node and a list of "WORK" and "HOME", WORK is
  // ticked (case-insensitive), HOME is unticked and Selected is chosen. A network node, or no
  // group nodes, leaves everything ticked with Enumerate All chosen.
  if (!network && !groups.isEmpty()) {
    FUpdating = true;
    for (int i = 0; i < clbDomains->count(); ++i) {
      QListWidgetItem* item = clbDomains->item(i);
      item->setCheckState(groups.contains(item->text(), Qt::CaseInsensitive) ? Qt::Checked : Qt::Unchecked);
    }
    FUpdating = false;
    // Switching the option runs the toggled handler, which updates the controls and reports the
    // change that also covers the new ticks.
    rbEnumerateSelected->setChecked(true);
  }
  // Enumerate All was checked before its handler was connected, so the list and buttons are
  // disabled here when no toggle happens.
  UpdateControls();
}

void TWizEnumerateFrame::UpdateControls() {
  const bool selected = rbEnumerateSelected->isChecked();
  clbDomains->setEnabled(selected);
  pnlButtons->setEnabled(selected);
  // Disabled actions also grey out their context menu entries and, through ActionButton, the push
  // buttons.
  for (QAction* action : {aiRefreshGroups, aiCheckAll, aiUncheckAll}) action->setEnabled(selected);
}

bool TWizEnumerateFrame::CanFinish() { return !ValidationManager()->HasErrors(); }

bool TWizEnumerateFrame::EnumerateAll() const { return rbEnumerateAll->isChecked(); }

// Names are returned in list order.
QStringList TWizEnumerateFrame::CheckedGroups() const {
  QStringList names;
  for (int i = 0; i < clbDomains->count(); ++i)
    if (clbDomains->item(i)->checkState() == Qt::Checked) names.append(clbDomains->item(i)->text());
  return names;
}

// Names already listed are skipped; MatchFixedString without MatchCaseSensitive compares without
// case. New items start ticked, existing items keep their tick, and the result tells whether
// anything was added.
bool TWizEnumerateFrame::AddGroups(const QStringList& Names) {
  bool added = false;
  FUpdating = true;
  for (const QString& name : Names) {
    if (!clbDomains->findItems(name, Qt::MatchFixedString).isEmpty()) continue;
    auto* item = new QListWidgetItem(name, clbDomains);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
    added = true;
  }
  FUpdating = false;
  return added;
}

void TWizEnumerateFrame::RefreshGroups() {
  QStringList names;
  const auto result = static_cast<std::int32_t>(GetNetworkDomainNames(names));
  if (result >= 0) AddGroups(names);
  // The change is reported even when no new group came back.
  DataChanged(clbDomains);
}

void TWizEnumerateFrame::CheckAllGroups(bool Checked) {
  FUpdating = true;
  for (int i = 0; i < clbDomains->count(); ++i)
    clbDomains->item(i)->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
  FUpdating = false;
  DataChanged(clbDomains);
}

// The synthetic space press and release are sent to the list synchronously. The mouse press still
// goes on to the base filter afterwards, so it is not swallowed.
bool TWizEnumerateFrame::eventFilter(QObject* Watched, QEvent* Event) {
  // A click beside the items works as the space key on the current item.
  if (Watched == clbDomains->viewport() && Event->type() == QEvent::MouseButtonPress) {
    const auto* mouse = static_cast<QMouseEvent*>(Event);
    if (!clbDomains->itemAt(mouse->position().toPoint())) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
      QApplication::sendEvent(clbDomains, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
      QApplication::sendEvent(clbDomains, &release);
    }
  }
  return TWizBasePageFrame::eventFilter(Watched, Event);
}
