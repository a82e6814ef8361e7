// The frame of the preference group "Application Log Presentation": the age and the kinds of the events the log views
// show.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QComboBox;

class TPrefGroupAppLogPresentationUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupAppLogPresentationUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;

 private:
  QComboBox* cbShowLoggedEvent = nullptr;
  QComboBox* cbShowLogTypes = nullptr;
};
