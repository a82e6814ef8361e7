// The preferences page "E-mail Options" (the product): "Mailbox Configuration".
#pragma once

#include "TBasePreferencePage_Frame.h"

// Adds no state of its own. Every override answers with a fixed string, number or frame class.
class TPrefPageEmailOptions : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  using TBasePreferencePageFrame::TBasePreferencePageFrame;

  // Returns 0, the value shared with the MAC address, notifications, scan settings and WOL pages.
  int GetCategoryIndex() override { return 0; }
  void GetGroupNames(QStringList& List) override;
  TGroupUIFrameClass GetGroupUIFrameClass(const QString& GroupName) override;
  void GetPageCaption(QString& Text) override;
  void GetPageDescription(QString& Text) override;
};
