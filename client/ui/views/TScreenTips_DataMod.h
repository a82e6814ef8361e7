// The screen tips of the main window's commands: two repositories whose
// tips the ribbon's items name. Descriptions are filled in when the module
// is made, and each tip's width is then fitted to its description.
#pragma once

#include <QObject>
#include <QString>

#include "widgets/ScreenTip.h"

class TScreenTipsDM : public QObject {
  Q_OBJECT

 public:
  // The widest a tip gets, in pixels.
  static constexpr int MaxTipWidth = 500;

  explicit TScreenTipsDM(QObject* Owner = nullptr);
  ~TScreenTipsDM() override;

  TdxBarScreenTipRepository* AppButtonsTips;
  TdxBarScreenTipRepository* ShutdownActionsScreenTips;

  // The tip of that name in either repository, or null.
  TdxBarScreenTip* Tip(const QString& Name) const;

  void AdjustScreenTipWidths(TdxBarScreenTipRepository* Repository);

 private:
  void DataModuleCreate();
};

// The width extra to a description's line: ScaleByDPI(30).
int ScreenTipExtraWidth();
// Width := min(500, the description's one-line width in the repository's
// description font + the extra width).
void AdjustScreenTipWidth(TdxBarScreenTip* Tip);

// The program's one module, made at start-up before the main window.
TScreenTipsDM* ScreenTipsDM();
void CreateScreenTipsDM();
void FreeScreenTipsDM();
