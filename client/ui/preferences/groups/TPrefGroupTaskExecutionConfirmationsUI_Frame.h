// The frame of the preference group "Task Execution Confirmations": what the server does with missed tasks and with
// tasks created in or moved to the past.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QLabel;
class QRadioButton;

class TPrefGroupTaskExecutionConfirmationsUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupTaskExecutionConfirmationsUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;

 private:
  QLabel* lblSkipedTaskExecutionDescription = nullptr;
  QRadioButton* rbPastTaskSkip = nullptr;
  QRadioButton* rbPastTaskRun = nullptr;
  QLabel* lblCreatedInThePastTaskExecutionDescription = nullptr;
  QRadioButton* rbCreatedInThePastAsk = nullptr;
  QRadioButton* rbCreatedInThePastSkip = nullptr;
  QRadioButton* rbCreatedInThePastRun = nullptr;
};
