// The manual page of the network wizards: machines added to a group by
// name, by an IP range or by a name pattern with a number range.
#pragma once

#include <QList>

#include "NetworkWizardUtils_Unit.h"
#include "WizBasePage_Frame.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

enum TAddManuallyOption { amoSingleMachine, amoIPRange, amoGroupOfMachines };

class TWizAddManuallyFrame : public TWizBasePageFrame {
  Q_OBJECT

 public:
  // Nodes: the network browser nodes to start from. One group node names the group.
  TWizAddManuallyFrame(IWizardForm* Wizard, const QList<TWizardNode>& Nodes, QWidget* Parent = nullptr);

  void InitPage() override;
  void UpdateControls() override;
  bool CanGoNext() override { return false; }
  bool CanFinish() override;

  TAddManuallyOption Option() const;
  QString GroupName() const;
  QString HostName() const;
  // The address texts as the fields show them once validated.
  QString StartIP() const;
  QString EndIP() const;
  QString BaseName() const;
  int FromNumber() const;
  int ToNumber() const;
  int Digits() const { return FDigits; }
  int MaxNumber() const { return FMaxNumber; }
  bool LeadingZeros() const;

  QComboBox* cbGroupName;
  QRadioButton* rbSingleMachine;
  QLineEdit* edHostName;
  QRadioButton* rbIPRange;
  QLineEdit* edStartIP;
  QLineEdit* edEndIP;
  QRadioButton* rbGroupOfMachines;
  QComboBox* cbBaseName;
  QComboBox* cbDigits;
  QLineEdit* edFrom;
  QLineEdit* edTo;
  QCheckBox* chbLeadingZeros;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CreateControls();
  void LayOutControls();
  void AddValidators();
  void ConnectControls();
  void SetDigits(int Digits);
  void Reformat(QLineEdit* Edit);
  void ShowPlainNumber(QLineEdit* Edit);
  void NumberEdited(QLineEdit* Edit);
  void NormalizeIP(QLineEdit* Edit);

  QList<TWizardNode> FNodes;
  QList<QWidget*> FSingleControls;
  QList<QWidget*> FRangeControls;
  QList<QWidget*> FGroupControls;
  int FDigits = 3;
  int FMaxNumber = 999;
};
