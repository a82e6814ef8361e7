// The three wizards that fill the network browser (the enumeration wizard,
// the scan network wizard and the add machines wizard), the runnable that
// shows them and sends the request of the page finished on to the server,
// and the functions the main window starts them with.
#pragma once

#include <QList>

#include "NetworkWizardUtils_Unit.h"
#include "TShowWizardRunnable_Unit.h"
#include "WizardTypes_Unit.h"

class TBaseServerModelNode;
class TWizAddManuallyFrame;
class TWizBaseFrame;
class TWizEnumerateFrame;

// Welcome page, choice page, then the scan page or the manual page.
class TEnumerationWizardController : public TBaseWizardController {
 public:
  void CreatePages(IWizardForm* Wizard) override;
  TWizardStyle GetWizardStyle() override { return wsStandard; }
};

class TScanNetworkWizardController : public TBaseWizardController {
 public:
  explicit TScanNetworkWizardController(const QList<TBaseServerModelNode*>& Nodes) : FNodes(WizardNodesOf(Nodes)) {}
  void CreatePages(IWizardForm* Wizard) override;
  TWizardStyle GetWizardStyle() override { return wsOkCancel; }

 private:
  QList<TWizardNode> FNodes;
};

class TAddManuallyWizardController : public TBaseWizardController {
 public:
  explicit TAddManuallyWizardController(const QList<TBaseServerModelNode*>& Nodes) : FNodes(WizardNodesOf(Nodes)) {}
  void CreatePages(IWizardForm* Wizard) override;
  TWizardStyle GetWizardStyle() override { return wsOkCancel; }

 private:
  QList<TWizardNode> FNodes;
};

class TShowEnumerateWizardRunnable : public TShowWizardRunnable {
 public:
  using TShowWizardRunnable::TShowWizardRunnable;
  // Sends the request of the page shown at Finish, on the main thread.
  void WizardCompleted(TWizardForm* Form) override;
};

// The request of a finished page (the choice page asks for its next page's)
// to the server, on the main thread. A failed call is reported under the
// request's operation; the wizard has closed already.
void RunNetworkWizardRequest(TWizBaseFrame* Page);
void RequestEnumerateNetwork(TWizEnumerateFrame* Page);
void RequestAddMachines(TWizAddManuallyFrame* Page);

// What the main window starts, each on a worker of the threads manager
// without waiting. Nodes: the selected nodes of the network browser.
void ShowEnumerationWizard();
void ShowScanNetworkWizard(const QList<TBaseServerModelNode*>& Nodes);
void ShowAddMachinesWizard(const QList<TBaseServerModelNode*>& Nodes);
