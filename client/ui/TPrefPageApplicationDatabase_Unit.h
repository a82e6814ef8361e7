// The preferences page "Application Database" (miscellaneous): "Application Database", "Client Database".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageApplicationDatabase : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  using TBasePreferencePageFrame::TBasePreferencePageFrame;

  // Returns 2, the same value that TPrefPageApplicationLog and TPrefPageSystemTray return. The
  // e-mail, MAC, notification, scan and WOL pages return 0.
  int GetCategoryIndex() override { return 2; }
  void GetGroupNames(QStringList& List) override;
  TGroupUIFrameClass GetGroupUIFrameClass(const QString& GroupName) override;
  void GetPageCaption(QString& Text) override;
  void GetPageDescription(QString& Text) override;
};
