// The preferences page "Confirmations" (tasks and schedule): "Task Execution Confirmations", "Task Modification
// Confirmations".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageSchedulerConfirmations : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  using TBasePreferencePageFrame::TBasePreferencePageFrame;

  int GetCategoryIndex() override { return 1; }
  void GetGroupNames(QStringList& List) override;
  TGroupUIFrameClass GetGroupUIFrameClass(const QString& GroupName) override;
  void GetPageCaption(QString& Text) override;
  void GetPageDescription(QString& Text) override;
};
