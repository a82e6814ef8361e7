// The preferences page "Notifications" (the product): "Email Notifications", "Balloon Notifications".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageNotifications : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  using TBasePreferencePageFrame::TBasePreferencePageFrame;

  // Returns 0, as the e-mail, MAC address scan, scan settings and WOL pages do. The calendar and
  // scheduler pages return 1, and the database, log and tray pages return 2.
  int GetCategoryIndex() override { return 0; }
  void GetGroupNames(QStringList& List) override;
  TGroupUIFrameClass GetGroupUIFrameClass(const QString& GroupName) override;
  void GetPageCaption(QString& Text) override;
  void GetPageDescription(QString& Text) override;
};
