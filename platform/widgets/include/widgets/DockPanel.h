// A docking pane of a window: a QDockWidget that wraps one panel and tells
// when its close button closes it and when its docking state changes. The
// panel is hidden while the pane stands behind another pane's tab, so that
// its controls take no focus stop there.
#pragma once

#include <QDockWidget>

enum class TDockingState { Hidden, Docked, Floating };

class TDockPanel : public QDockWidget {
  Q_OBJECT

 public:
  TDockPanel(const QString& Name, const QString& Text, QWidget* Parent = nullptr);

  // The panel that fills the pane.
  void Wrap(QWidget* Source);
  // The caption bar can be hidden (a pane that only holds its panel).
  void SetCaptionVisible(bool Visible);
  bool IsCaptionVisible() const { return FCaptionVisible; }
  // The picture of the pane in the site's image list; -1 for none.
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int Index) { FImageIndex = Index; }

  TDockingState DockingState() const;
  // Shows the pane, brings its tab forward and gives it the focus.
  void ShowAndActivate();

 signals:
  // The close button (or close()) closed the pane.
  void Closed(TDockPanel* Panel);
  // The pane was shown, hidden, floated or docked.
  void StateChanged(TDockPanel* Panel);

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  // The wrapped panel shows only while the pane can be seen: hidden while
  // the pane stands behind another pane's tab, kept through a minimize or
  // a hide of its window.
  void ShowContent(bool Visible);
  // Whether the dock layout has put the pane behind another pane's tab.
  bool IsBehindTab() const;

  bool FCaptionVisible = true;
  int FImageIndex = -1;
};
