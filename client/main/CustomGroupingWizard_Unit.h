// The "Add to Custom Grouping" wizard: its controller, the runnable that
// shows it and sends its request, and the function the main window starts
// it with.
#pragma once

#include <QList>
#include <QStringList>

#include "NetworkWizardUtils_Unit.h"
#include "TShowWizardRunnable_Unit.h"
#include "WizardTypes_Unit.h"

class TAbstractServerNetworkModelSink;
class TBaseServerModelNode;
class TTreeModelView;
class TWizAddToCustomGroupingFrame;

class TAddToCustomGroupingWizardController : public TBaseWizardController {
 public:
  // GroupNames and ProposedName: what the page's name box offers and starts
  // with. Sink: the tree's mirror; none: the network browser's.
  TAddToCustomGroupingWizardController(const QList<TBaseServerModelNode*>& Nodes, QStringList GroupNames,
                                       QString ProposedName, TAbstractServerNetworkModelSink* Sink = nullptr)
      : FNodes(WizardNodesOf(Nodes)),
        FGroupNames(std::move(GroupNames)),
        FProposedName(std::move(ProposedName)),
        FSink(Sink) {}
  void CreatePages(IWizardForm* Wizard) override;
  TWizardStyle GetWizardStyle() override { return wsOkCancel; }

  TWizAddToCustomGroupingFrame* Page = nullptr;

 private:
  QList<TWizardNode> FNodes;
  QStringList FGroupNames;
  QString FProposedName;
  TAbstractServerNetworkModelSink* FSink;
};

class TShowAddToCustomGroupingWizardRunnable : public TShowWizardRunnable {
 public:
  explicit TShowAddToCustomGroupingWizardRunnable(std::unique_ptr<TAddToCustomGroupingWizardController> Controller);
  // Starts the request with the page's group name and ticked machines,
  // without waiting for it.
  void WizardCompleted(TWizardForm* Form) override;
};

// The names of the top-level nodes of the custom grouping tree, in the
// tree's order, and the name of its focused node when that is a custom
// group. View may be null.
void GetCustomGroupingProposal(TTreeModelView* View, QStringList& GroupNames, QString& ProposedName);

// Nodes: the machines to start ticked (network browser nodes). CustomGrouping:
// the main window's custom grouping tree, for the names it proposes.
void ShowAddToCustomGroupingWizard(const QList<TBaseServerModelNode*>& Nodes, TTreeModelView* CustomGrouping);
