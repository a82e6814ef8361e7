// The frame of the preference group "Application Log Presentation": the age and the kinds of the events the log views
// show.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QComboBox;

class TPrefGroupAppLogPresentationUIFrame : public TBasePreferenceGroupUIFrame {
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

  QComboBox* cbShowLoggedEvent = nullptr;
  QComboBox* cbShowLogTypes = nullptr;
};
