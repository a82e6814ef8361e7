/*
 * Starts the network wizards and turns a finished wizard into a server request. Each Show function
 * hands a controller to a TShowEnumerateWizardRunnable that the threads manager executes, and the
 * controller builds the pages. When the wizard completes, the runnable passes the current page to
 * RunNetworkWizardRequest through Synchronize. That function dispatches on the page's type to
 * RequestEnumerateNetwork or RequestAddMachines. These serialize their arguments and call the
 * operations manager through CallOperations, where every exception is caught and reported.
 */
#include "NetworkWizards_Unit.h"

#include "IPUtils_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TThreadsManager_Unit.h"
#include "WizAddManually_Frame.h"
#include "WizEnumerate_Frame.h"
#include "WizSelectEnumerate_Frame.h"
#include "WizStartPageNetwork_Frame.h"
#include "Wizard_Form.h"
#include "com/ComErrors.h"
#include "com/OleVariant.h"

namespace {

// Runs Call against the server's operations manager; a failure goes to the
// application's report under Operation.
void CallOperations(const QString& Operation, const std::function<HRESULT(ISrvOperationsManager*)>& Call) {
  TDusklaneApplication* app = DusklaneApplication();
  // With no application there is no server to call, so the request is dropped without a report.
  if (!app) return;
  try {
    ComPtr<IDusklaneServer> server = app->GetServerInterface();
    ComPtr<ISrvOperationsManager> operations;
    SafeCallCheck(server->GetOperationsManager(&operations));
    SafeCallCheck(Call(operations.Get()));
  } catch (...) {
    app->HandleServerCallError(Operation, std::current_exception());
  }
}

// String lists travel to the server as a serialized stream stored in a variant.
QVariant StringListStream(const QStringList& Names) {
  TOleSerializationStream stream;
  stream.WriteStrings(Names);
  QVariant data;
  stream.SaveToVariant(data);
  return data;
}

void Start(const QString& Caption, std::unique_ptr<TBaseWizardController> Controller) {
  TThreadsManager* threads = TThreadsManager::Instance();
  // Without a threads manager the wizard is not shown, and the controller is freed on return.
  if (!threads) return;
  threads->Execute(new TShowEnumerateWizardRunnable(Caption, std::move(Controller)), false);
}

}  // namespace

void TEnumerationWizardController::CreatePages(IWizardForm* Wizard) {
  auto* welcome = new TWizStartPageNetworkFrame(Wizard);
  auto* choice = new TWizSelectEnumerateFrame(Wizard);
  // The enumeration wizard starts with no selected nodes, so the scan and manual pages get empty
  // lists.
  auto* scan = new TWizEnumerateFrame(Wizard, {});
  auto* manual = new TWizAddManuallyFrame(Wizard, {});
  AddPage(welcome);
  AddPage(choice);
  AddPage(scan);
  AddPage(manual);
  // The choice page is given two next pages; its GetNextPage picks which one follows.
  welcome->AddNextPage(choice);
  choice->AddNextPage(scan);
  choice->AddNextPage(manual);
}

void TScanNetworkWizardController::CreatePages(IWizardForm* Wizard) { AddPage(new TWizEnumerateFrame(Wizard, FNodes)); }

void TAddManuallyWizardController::CreatePages(IWizardForm* Wizard) {
  AddPage(new TWizAddManuallyFrame(Wizard, FNodes));
}

void TShowEnumerateWizardRunnable::WizardCompleted(TWizardForm* Form) {
  // The base handling runs first. The request is then made inside Synchronize with the completed
  // form's current page.
  TShowWizardRunnable::WizardCompleted(Form);
  Synchronize(
      [Form](void*) -> DWORD {
        RunNetworkWizardRequest(Form->CurrentPage);
        return 0;
      },
      nullptr);
}

void RunNetworkWizardRequest(TWizBaseFrame* Page) {
  // Finishing on the choice page means its next page holds the request. Any other page type that
  // is neither scan nor manual sends nothing.
  if (auto* choice = dynamic_cast<TWizSelectEnumerateFrame*>(Page)) Page = choice->GetNextPage();
  if (auto* scan = dynamic_cast<TWizEnumerateFrame*>(Page))
    RequestEnumerateNetwork(scan);
  else if (auto* manual = dynamic_cast<TWizAddManuallyFrame*>(Page))
    RequestAddMachines(manual);
}

void RequestEnumerateNetwork(TWizEnumerateFrame* Page) {
  // A null variant asks for the whole network; otherwise only the checked groups are sent, as a
  // string list.
  if (Page->EnumerateAll()) {
    CallOperations(QStringLiteral("Enumerate Network"),
                   [](ISrvOperationsManager* Operations) { return Operations->CMD_EnumerateNetwork(VarNull()); });
    return;
  }
  const QVariant groups = StringListStream(Page->CheckedGroups());
  CallOperations(QStringLiteral("Enumerate Network Domains"),
                 [&groups](ISrvOperationsManager* Operations) { return Operations->CMD_EnumerateNetwork(groups); });
}

void RequestAddMachines(TWizAddManuallyFrame* Page) {
  const QString group = Page->GroupName();
  // An option outside these three sends nothing.
  switch (Page->Option()) {
    case amoSingleMachine: {
      const QVariant names = StringListStream({Page->HostName()});
      CallOperations(QStringLiteral("Add Machine"),
                     [&](ISrvOperationsManager* Operations) { return Operations->CMD_AddMachines(group, names); });
      break;
    }
    case amoIPRange: {
      DWORD from = 0;
      DWORD to = 0;
      // A text that is no address sends nothing.
      if (!StrToIP(Page->StartIP(), from) || !StrToIP(Page->EndIP(), to)) return;
      CallOperations(QStringLiteral("Add Machine via IP range"), [&](ISrvOperationsManager* Operations) {
        // The addresses that StrToIP parsed are passed as signed LONG values.
        return Operations->CMD_AddMachinesViaIP(group, static_cast<LONG>(from), static_cast<LONG>(to));
      });
      break;
    }
    case amoGroupOfMachines: {
      const QString baseName = Page->BaseName();
      CallOperations(QStringLiteral("Add group of Machines"), [&](ISrvOperationsManager* Operations) {
        // The leading-zeros flag goes to the server as 1 or 0.
        return Operations->CMD_AddMachinesByMask(group, baseName, Page->FromNumber(), Page->ToNumber(), Page->Digits(),
                                                 Page->LeadingZeros() ? 1 : 0);
      });
      break;
    }
  }
}

void ShowEnumerationWizard() {
  Start(QStringLiteral("Network Enumeration Wizard"), std::make_unique<TEnumerationWizardController>());
}

void ShowScanNetworkWizard(const QList<TBaseServerModelNode*>& Nodes) {
  Start(QStringLiteral("Scan Network"), std::make_unique<TScanNetworkWizardController>(Nodes));
}

void ShowAddMachinesWizard(const QList<TBaseServerModelNode*>& Nodes) {
  Start(QStringLiteral("Add Machines"), std::make_unique<TAddManuallyWizardController>(Nodes));
}
