// The machine selection of the wizards: the network browser tree and the
// custom grouping tree side by side, each with check boxes. A machine
// checked in either counts; an empty selection is refused unless allowed.
#pragma once

#include <QList>

#include <functional>

#include "WizBasePage_Frame.h"

class TBaseSelectModelNetEntriesVisualizator;
class TEmptyMachinesSelectionValidatorEx;

// What is selected in the main window's current network view: the custom
// grouping view, else the network browser view, and the ids of the
// selected nodes of its model.
struct TMachineViewSelection {
  bool CustomGrouping = false;
  QList<int> NodeIDs;
};

// Set by the window that shows the network views (empty to withdraw it):
// every selection page starts with that selection checked in the tree of
// the same model. Main thread only.
void SetMachineViewSelectionSource(std::function<TMachineViewSelection()> Source);

class TWizBaseSelectMachinesEx : public TWizBasePageFrame {
  Q_OBJECT

 public:
  explicit TWizBaseSelectMachinesEx(IWizardForm* Wizard);
  ~TWizBaseSelectMachinesEx() override;

  void InitPage() override;
  bool CanGoNext() override;

  // The checked machines' entry ids: those of the custom grouping, then
  // those of the network tree not already there; kept in Selection.
  QList<int> GetSelection();
  void SetAllowEmptySelection(bool Value);
  bool GetAllowEmptySelection() const { return AllowEmptySelection; }

  TBaseSelectModelNetEntriesVisualizator* tlNetwork;
  TBaseSelectModelNetEntriesVisualizator* tlCustomGrouping;
  QList<int> Selection;
  bool AllowEmptySelection = false;
  TEmptyMachinesSelectionValidatorEx* EmptySelectionValidator;
};
