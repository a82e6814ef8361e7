// The frame of the preference group "Task Modification Confirmations": whether a quick edit of a recurring task asks
// first.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QRadioButton;

class TPrefGroupTaskModificationConfirmationsUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupTaskModificationConfirmationsUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;

 private:
  QRadioButton* rbOccurrenceChangeAsk = nullptr;
  QRadioButton* rbOccurrenceChangeChangeOccurr = nullptr;
};
