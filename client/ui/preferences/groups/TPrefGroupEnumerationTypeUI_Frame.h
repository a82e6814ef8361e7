// The frame of the preference group "Enumeration Type": which services build the network structure, and how domains are
// shown.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QCheckBox;
class QComboBox;

class TPrefGroupEnumerationTypeUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupEnumerationTypeUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;
  void UpdateControls() override;

 private:
  QComboBox* cbEnumerationType = nullptr;
  QCheckBox* cbRespectHierarchy = nullptr;
  QCheckBox* cbRespectStructure = nullptr;
};
