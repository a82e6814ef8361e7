// The main window's layout: its nine parts (docking, application log,
// navigation bar, ribbon, schedule, machine queue, the two result grids and
// the MAC address grid), each kept as the ini text its control writes, and
// the pane settings of Settings.ini.
#pragma once

#include "TBaseLayoutManager_Unit.h"

class QSplitter;
class TShutdownMainForm5;

class TShutdownLayoutRecord : public TBaseLayoutRecord {
 public:
  using TBaseLayoutRecord::TBaseLayoutRecord;

  void CreateControls(TLayoutControlList& List) override;
  void BeginApply() override;
  void EndApply() override;
  void ReadCustomSettings(const TLayoutIni& Ini) override;
  void WriteCustomSettings(TLayoutIni& Ini) override;
  void AfterLoad() override;
  void AfterInitialLoad() override;

  // The pane settings the window shows now.
  static TLayoutPaneSettings PaneSettingsOf(TShutdownMainForm5* Form);
  static void ApplyPaneSettings(TShutdownMainForm5* Form, const TLayoutPaneSettings& Settings);

  // The size of pane Index of a splitter across its orientation. Until the
  // splitter has been laid out (its window not yet shown) this is the size
  // last asked for, else Designed; a size asked for then is applied when
  // the splitter first shows.
  static int PaneSize(QSplitter* Splitter, int Index, int Designed);
  static void SetPaneSize(QSplitter* Splitter, int Index, int Size);

 private:
  TShutdownMainForm5* Form() const;
};
