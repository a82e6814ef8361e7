// The frame of the preference group "Enumeration Type": which services build the network structure, and how domains are
// shown.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QCheckBox;
class QComboBox;

class TPrefGroupEnumerationTypeUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  using TBasePreferenceGroupUIFrame::TBasePreferenceGroupUIFrame;

  void InitControls() override;
  void UpdateControls() override;
  void GetGroupCaption(QString& Text) override;
  void GetGroupDescription(QString& Text) override;
  void GetGroupImage(QString& ResName) override;
  void LoadDefaultValues() override { Load(true); }
  void SaveValues() override;
  void LoadValues() override { Load(false); }

 private:
  // From the defaults with Defaults, else from the current values.
  void Load(bool Defaults);

  QComboBox* cbEnumerationType = nullptr;
  QCheckBox* cbRespectHierarchy = nullptr;
  QCheckBox* cbRespectStructure = nullptr;
};
