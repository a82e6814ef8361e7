// The frame of the preference group "Application Database": the folder of the control server's system database. Storing
// a new one restarts the server.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QLabel;
class TButtonEdit;

class TPrefGroupApplicationDatabaseUIFrame : public TBasePreferenceGroupUIFrame {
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

  TButtonEdit* edSystemDBLocation = nullptr;
  QLabel* imgSystemDBWarning = nullptr;
  QLabel* lblSystemDBWarning = nullptr;
};
