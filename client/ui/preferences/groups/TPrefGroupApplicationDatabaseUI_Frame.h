// The frame of the preference group "Application Database": the folder of the control server's system database. Storing
// a new one restarts the server.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QLabel;
class TButtonEdit;

class TPrefGroupApplicationDatabaseUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupApplicationDatabaseUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;

 private:
  TButtonEdit* edSystemDBLocation = nullptr;
  QLabel* imgSystemDBWarning = nullptr;
  QLabel* lblSystemDBWarning = nullptr;
};
