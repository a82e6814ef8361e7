// The preferences page "WOL Configuration" (the product): "WOL Configuration", "WOL Power Peaks".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageWOLSettings : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  using TBasePreferencePageFrame::TBasePreferencePageFrame;

  int GetCategoryIndex() override { return 0; }
  void GetGroupNames(QStringList& List) override;
  TGroupUIFrameClass GetGroupUIFrameClass(const QString& GroupName) override;
  void GetPageCaption(QString& Text) override;
  void GetPageDescription(QString& Text) override;
};
