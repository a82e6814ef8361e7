// The scan page of the network wizards: enumerate the whole network, or
// only the groups ticked in a list of the browse list's groups.
#pragma once

#include <QList>
#include <QStringList>

#include "NetworkWizardUtils_Unit.h"
#include "WizBasePage_Frame.h"

class QAction;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;

class TWizEnumerateFrame : public TWizBasePageFrame {
  Q_OBJECT

 public:
  // Nodes: the network browser nodes to start from.
  TWizEnumerateFrame(IWizardForm* Wizard, const QList<TWizardNode>& Nodes, QWidget* Parent = nullptr);

  // The groups of the browse list, all ticked; then the groups among the
  // nodes, when no node is the network itself, become the only ticked ones
  // with "Enumerate Selected Groups" chosen.
  void InitPage() override;
  void UpdateControls() override;
  bool CanGoNext() override { return false; }
  bool CanFinish() override;

  bool EnumerateAll() const;
  QStringList CheckedGroups() const;
  // Adds the groups of the browse list not yet listed, ticked.
  void RefreshGroups();
  void CheckAllGroups(bool Checked);

  QRadioButton* rbEnumerateAll;
  QRadioButton* rbEnumerateSelected;
  QListWidget* clbDomains;
  QWidget* pnlButtons;
  QPushButton* btnRefreshGroups;
  QPushButton* btnCheckAll;
  QPushButton* btnUncheckAll;
  QAction* aiRefreshGroups;
  QAction* aiCheckAll;
  QAction* aiUncheckAll;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // Adds the names not yet in the list, ticked; true when any was added.
  bool AddGroups(const QStringList& Names);

  QList<TWizardNode> FNodes;
  bool FUpdating = false;
};
