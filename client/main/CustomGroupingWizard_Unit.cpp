/*
 * Shows the "Add to Custom Grouping" wizard with proposals from the custom grouping tree, then
 * sends its result. ShowAddToCustomGroupingWizard gathers the group names and the proposed name,
 * then queues a runnable that shows the wizard. When the wizard completes, the runnable reads the
 * page's name and ticked entries and queues one add request.
 */
#include "CustomGroupingWizard_Unit.h"

#include "ModelViews_Unit.h"
#include "TAddToCustomGroupingRunnable_Unit.h"
#include "TServerModelNodes_Unit.h"
#include "TThreadsManager_Unit.h"
#include "WizAddToCustomGrouping_Frame.h"
#include "Wizard_Form.h"
#include "widgets/VirtualTreeList.h"

namespace {

// The link Kind whose focused node supplies the proposed group name.
constexpr int kCustomGroupKind = 4;

}  // namespace

void TAddToCustomGroupingWizardController::CreatePages(IWizardForm* Wizard) {
  // The page is kept in Page as well as added.
  Page = new TWizAddToCustomGroupingFrame(Wizard, FNodes, FGroupNames, FProposedName, FSink);
  AddPage(Page);
}

TShowAddToCustomGroupingWizardRunnable::TShowAddToCustomGroupingWizardRunnable(
    std::unique_ptr<TAddToCustomGroupingWizardController> Controller)
    : TShowWizardRunnable(QStringLiteral("Add to Custom Grouping"), std::move(Controller)) {}

void TShowAddToCustomGroupingWizardRunnable::WizardCompleted(TWizardForm* Form) {
  // The base class's completion runs before the request is built.
  TShowWizardRunnable::WizardCompleted(Form);
  TAddToCustomGroupingRunnable* request = nullptr;
  // The page's widgets are read through Synchronize, and the request is handed out through the
  // captured pointer.
  Synchronize(
      [Form, &request](void*) -> DWORD {
        auto* page = dynamic_cast<TWizAddToCustomGroupingFrame*>(Form->CurrentPage);
        // If the current page is not this wizard's page, no request is made.
        if (!page) return 0;
        const QList<int> ids = page->GetSelectedEntries();
        request = new TAddToCustomGroupingRunnable(page->GetGroupName(), std::vector<int>(ids.begin(), ids.end()));
        return 0;
      },
      nullptr);
  if (!request) return;
  if (TThreadsManager* threads = TThreadsManager::Instance())
    threads->Execute(request, false);
  else
    delete request;
}

void GetCustomGroupingProposal(TTreeModelView* View, QStringList& GroupNames, QString& ProposedName) {
  if (!View || !View->TreeList) return;
  TcxVirtualTreeList* tree = View->TreeList;
  QAbstractItemModel* model = tree->model();
  // Only the root's direct rows are read, and nodes that are not links are skipped. GroupNames is
  // appended to, never cleared.
  for (int row = 0; model && row < model->rowCount(tree->rootIndex()); ++row) {
    auto* node = static_cast<TBaseServerModelNode*>(tree->NodeRecord(model->index(row, 0, tree->rootIndex())));
    if (auto* link = dynamic_cast<TServerLinkModelNode*>(node)) GroupNames.append(link->Name);
  }
  if (auto* focused = dynamic_cast<TServerLinkModelNode*>(View->GetFocusedNode()))
    if (focused->Kind == kCustomGroupKind) ProposedName = focused->Name;
}

void ShowAddToCustomGroupingWizard(const QList<TBaseServerModelNode*>& Nodes, TTreeModelView* CustomGrouping) {
  TThreadsManager* threads = TThreadsManager::Instance();
  // Without a threads manager the wizard is not shown.
  if (!threads) return;
  QStringList names;
  QString proposed;
  GetCustomGroupingProposal(CustomGrouping, names, proposed);
  threads->Execute(new TShowAddToCustomGroupingWizardRunnable(
                       std::make_unique<TAddToCustomGroupingWizardController>(Nodes, names, proposed)),
                   false);
}
