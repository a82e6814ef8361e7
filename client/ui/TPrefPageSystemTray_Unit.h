// The preferences page "System Tray" (miscellaneous): "Startup Minimize", "System Tray".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageSystemTray : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  using TBasePreferencePageFrame::TBasePreferencePageFrame;

  int GetCategoryIndex() override { return 2; }
  void GetGroupNames(QStringList& List) override;
  TGroupUIFrameClass GetGroupUIFrameClass(const QString& GroupName) override;
  void GetPageCaption(QString& Text) override;
  void GetPageDescription(QString& Text) override;
};
