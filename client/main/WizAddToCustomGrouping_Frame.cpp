#include "WizAddToCustomGrouping_Frame.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "TBaseSelectModelNetEntriesVisualizator_Frame.h"
#include "TDialogDecorator_Frame.h"
#include "TValidationManager_Unit.h"
#include "Validators_Unit.h"
#include "widgets/VirtualTreeList.h"

TWizAddToCustomGroupingFrame::TWizAddToCustomGroupingFrame(IWizardForm* Wizard, const QList<TWizardNode>& Nodes,
                                                           const QStringList& GroupNames, const QString& ProposedName,
                                                           TAbstractServerNetworkModelSink* Sink, QWidget* Parent)
    : TWizBaseSelectMachines(Wizard, Nodes, Sink, Parent), FGroupNames(GroupNames), FProposedName(ProposedName) {
  setObjectName(QStringLiteral("WizAddToCustomGroupingFrame"));
  Decorator->SetTitle(QStringLiteral("Manage Custom Groups"));
  auto* top = new QWidget(pnClient);
  top->setObjectName(QStringLiteral("pnlGroupName"));
  auto* label = new QLabel(QStringLiteral("Group Name:"), top);
  label->setObjectName(QStringLiteral("lbGroupName"));
  cbGroupName = new QComboBox(top);
  cbGroupName->setObjectName(QStringLiteral("cbGroupName"));
  cbGroupName->setEditable(true);
  cbGroupName->setInsertPolicy(QComboBox::NoInsert);
  cbGroupName->lineEdit()->setMaxLength(80);
  label->setBuddy(cbGroupName);
  auto* row = new QHBoxLayout(top);
  row->setContentsMargins(0, 0, 0, 4);
  row->setSpacing(8);
  row->addWidget(label);
  row->addWidget(cbGroupName, 1);
  static_cast<QVBoxLayout*>(pnClient->layout())->insertWidget(0, top);
  // The name stands above the machines and comes before them in the Tab
  // order too (it is made after the tree), so that the page opens on it.
  setTabOrder(cbGroupName, ModelVisualizator->TreeList());
  cbGroupName->installEventFilter(this);

  SetSelectionOptional(true);
  auto validator = std::make_unique<TcxComboBoxObjectValidator>(cbGroupName, GetFieldNameFromCaption(label->text()));
  validator->AddValidator(std::make_unique<TEmptyStringValidator>());
  ValidationManager()->AddValidator(std::move(validator));
  connect(cbGroupName, &QComboBox::editTextChanged, this, [this](const QString& Text) {
    FGroupName = TrimText(Text);
    DataChanged(cbGroupName);
  });
}

void TWizAddToCustomGroupingFrame::InitPage() {
  TWizBaseSelectMachines::InitPage();
  Decorator->SetLogo(QStringLiteral("BASEAPP_AddCustomGroup_48"));
  Decorator->SetDescription(
      QStringLiteral("Specify the group name to add Machines to and check Machines you want to add to this group. You "
                     "can both specify the name of an existing group or create a new one."));
  ModelVisualizator->SetCaption(QStringLiteral("Select Machines to be added to the specified group"));
  cbGroupName->addItems(FGroupNames);
  cbGroupName->setEditText(FProposedName);
  // A name typed at once replaces the proposal.
  cbGroupName->lineEdit()->selectAll();
}

bool TWizAddToCustomGroupingFrame::CanFinish() { return !ValidationManager()->HasErrors(); }

bool TWizAddToCustomGroupingFrame::eventFilter(QObject* Watched, QEvent* Event) {
  // Return is the wizard's, with the name as the box shows it: while the
  // name is selected, the box's inline completion would take the key and put
  // its last completion (not the name) in the box.
  if (Watched == cbGroupName && Event->type() == QEvent::KeyPress) {
    const int Key = static_cast<QKeyEvent*>(Event)->key();
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) cbGroupName->lineEdit()->deselect();
  }
  return TWizBaseSelectMachines::eventFilter(Watched, Event);
}
