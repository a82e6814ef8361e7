// The frame of the preference group "Client Database": the folders of the client's system catalog and its server
// database cache, used from the client's next start.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QLabel;
class TButtonEdit;

class TPrefGroupClientDatabaseCacheUIFrame : public TBasePreferenceGroupUIFrame {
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

  TButtonEdit* edClientSystemDBLocation = nullptr;
  TButtonEdit* edClientDataDBLocation = nullptr;
  QLabel* imgDBApplyInfo = nullptr;
  QLabel* lblDatabaseApplyInfo = nullptr;
};
