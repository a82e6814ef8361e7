// The frame of the preference group "Date Navigator Presentation": bold task dates and week numbers in the date
// navigator.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QCheckBox;

class TPrefGroupDateNavigatorPresentationUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupDateNavigatorPresentationUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;

 private:
  QCheckBox* cbShowBoldDates = nullptr;
  QCheckBox* cbShowWeekNumbers = nullptr;
};
