// The preferences page "Application Log" (miscellaneous): "Application Log Configuration", "Application Log
// Presentation".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageApplicationLog : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  using TBasePreferencePageFrame::TBasePreferencePageFrame;

  int GetCategoryIndex() override { return 2; }
  void GetGroupNames(QStringList& List) override;
  TGroupUIFrameClass GetGroupUIFrameClass(const QString& GroupName) override;
  void GetPageCaption(QString& Text) override;
  void GetPageDescription(QString& Text) override;
};
