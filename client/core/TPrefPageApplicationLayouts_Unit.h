// The preferences page "Layouts" (miscellaneous): the stored window layouts.
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageApplicationLayouts : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  explicit TPrefPageApplicationLayouts(QWidget* Parent = nullptr);
};

// The page at its index of the preferences dialog.
void RegisterLayoutsPreferencePage();
