// The preferences page "Calendar Options" (tasks and schedule): "Calendar Work Week", "Date Navigator Presentation".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageCalendarOptions : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  using TBasePreferencePageFrame::TBasePreferencePageFrame;

  int GetCategoryIndex() override { return 1; }
  void GetGroupNames(QStringList& List) override;
  TGroupUIFrameClass GetGroupUIFrameClass(const QString& GroupName) override;
  void GetPageCaption(QString& Text) override;
  void GetPageDescription(QString& Text) override;
};
