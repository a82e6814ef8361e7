// The preferences page "Scan Settings" (the product): "Remote Connection", "Hyper Threading".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageScanSettings : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  using TBasePreferencePageFrame::TBasePreferencePageFrame;

  int GetCategoryIndex() override { return 0; }
  void GetGroupNames(QStringList& List) override;
  TGroupUIFrameClass GetGroupUIFrameClass(const QString& GroupName) override;
  void GetPageCaption(QString& Text) override;
  void GetPageDescription(QString& Text) override;
};
