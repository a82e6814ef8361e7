// The frame of the preference group "Task Modification Confirmations": whether a quick edit of a recurring task asks
// first.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QRadioButton;

class TPrefGroupTaskModificationConfirmationsUIFrame : public TBasePreferenceGroupUIFrame {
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

  QRadioButton* rbOccurrenceChangeAsk = nullptr;
  QRadioButton* rbOccurrenceChangeChangeOccurr = nullptr;
};
