// The preferences page "Scheduler Configuration" (tasks and schedule): "Scheduling Area Presentation".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageSchedulerConfiguration : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  using TBasePreferencePageFrame::TBasePreferencePageFrame;

  int GetCategoryIndex() override { return 1; }
  void GetGroupNames(QStringList& List) override;
  TGroupUIFrameClass GetGroupUIFrameClass(const QString& GroupName) override;
  void GetPageCaption(QString& Text) override;
  void GetPageDescription(QString& Text) override;
};
