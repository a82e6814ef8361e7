// The preferences page "Layouts" (miscellaneous): the stored window layouts.
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageApplicationLayouts : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  using TBasePreferencePageFrame::TBasePreferencePageFrame;

  int GetCategoryIndex() override { return 2; }
  void GetGroupNames(QStringList& List) override;
  TGroupUIFrameClass GetGroupUIFrameClass(const QString& GroupName) override;
  void GetPageCaption(QString& Text) override;
  void GetPageDescription(QString& Text) override;
};

// The page at its index of the preferences dialog.
void RegisterLayoutsPreferencePage();
