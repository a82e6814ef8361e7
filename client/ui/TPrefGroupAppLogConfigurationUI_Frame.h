// The frame of the preference group "Application Log Configuration": when the server removes events from its log.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QComboBox;

class TPrefGroupAppLogConfigurationUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  using TBasePreferenceGroupUIFrame::TBasePreferenceGroupUIFrame;

  void InitControls() override;
  void GetGroupCaption(QString& Text) override;
  void GetGroupDescription(QString& Text) override;
  void GetGroupImage(QString& ResName) override;
  void LoadDefaultValues() override { Load(true); }
  void SaveValues() override;
  void LoadValues() override { Load(false); }

 private:
  // From the defaults with Defaults, else from the current values.
  void Load(bool Defaults);

  QComboBox* cbAutoRemoveEvents = nullptr;
};
