// The Wake-on-LAN page of the task wizards: what must hold on the network
// and the machines for a wake-up to succeed. It edits nothing.
#pragma once

#include "TWizBaseEventEditPage_Frame.h"

class QLabel;
class TLinkLabel;

class TWizWOLInfoFrame : public TWizBaseEventEditPageFrame {
  Q_OBJECT

 public:
  TWizWOLInfoFrame(IWizardForm* Wizard, TShutdownTaskEditInfo* EditInfo);

  void InitPage() override;
  TWizBaseFrame* GetNextPage() override { return GetLinkedPage(0); }
  bool CanGoNext() override { return true; }
  bool CanFinish() override { return true; }

  QLabel* lblBasic;
  QLabel* lblBasicItems;
  QLabel* lblSubnet;
  QLabel* lblSubnetItems;
  QLabel* lblSubnetWarning;
  QLabel* imgSendWol;
  QLabel* imgRouter;
  QLabel* imgWarning;
  TLinkLabel* lblMoreInfo;

 protected:
  void LoadData() override {}
  void SaveData() override {}
};
