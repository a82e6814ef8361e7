// The page of the "Add to Custom Grouping" wizard: the name of the custom
// group (an existing one or a new one) and the machines to add to it, which
// may be none.
#pragma once

#include <QStringList>

#include "WizBaseSelectMachines_Frame.h"

class QComboBox;

class TWizAddToCustomGroupingFrame : public TWizBaseSelectMachines {
  Q_OBJECT

 public:
  // GroupNames: the custom groups offered in the name box, in the tree's
  // order. ProposedName: the name the box starts with (the focused custom
  // group's), may be empty.
  TWizAddToCustomGroupingFrame(IWizardForm* Wizard, const QList<TWizardNode>& Nodes, const QStringList& GroupNames,
                               const QString& ProposedName, TAbstractServerNetworkModelSink* Sink = nullptr,
                               QWidget* Parent = nullptr);

  void InitPage() override;
  bool CanFinish() override;

  QString GetGroupName() const { return FGroupName; }

  QComboBox* cbGroupName;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QStringList FGroupNames;
  QString FProposedName;
  QString FGroupName;
};
