// The frame of the preference group "Task Execution Confirmations": what the server does with missed tasks and with
// tasks created in or moved to the past.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QLabel;
class QRadioButton;

class TPrefGroupTaskExecutionConfirmationsUIFrame : public TBasePreferenceGroupUIFrame {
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

  QLabel* lblSkipedTaskExecutionDescription = nullptr;
  QRadioButton* rbPastTaskSkip = nullptr;
  QRadioButton* rbPastTaskRun = nullptr;
  QLabel* lblCreatedInThePastTaskExecutionDescription = nullptr;
  QRadioButton* rbCreatedInThePastAsk = nullptr;
  QRadioButton* rbCreatedInThePastSkip = nullptr;
  QRadioButton* rbCreatedInThePastRun = nullptr;
};
