// The frame of the preference group "Client Database": the folders of the client's system catalog and its server
// database cache, used from the client's next start.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QLabel;
class TButtonEdit;

class TPrefGroupClientDatabaseCacheUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupClientDatabaseCacheUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;

 private:
  TButtonEdit* edClientSystemDBLocation = nullptr;
  TButtonEdit* edClientDataDBLocation = nullptr;
  QLabel* imgDBApplyInfo = nullptr;
  QLabel* lblDatabaseApplyInfo = nullptr;
};
