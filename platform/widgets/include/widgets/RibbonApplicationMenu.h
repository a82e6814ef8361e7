// The menu of the ribbon's application button: a column of items (actions,
// sub-menus, separators), buttons along the bottom and an extra pane at the
// right whose items carry a display text and an item text. Choosing anything
// closes the menu.
#pragma once

#include <QFrame>

class QLabel;
class QMenu;
class QTreeWidget;
class QHBoxLayout;
class QVBoxLayout;
class TRibbonBar;
class TRibbonButton;

class TRibbonApplicationMenu : public QFrame {
  Q_OBJECT

 public:
  explicit TRibbonApplicationMenu(TRibbonBar* Ribbon);

  TRibbonButton* AddItem(QAction* Action);
  TRibbonButton* AddSubMenu(QMenu* Menu);
  void AddSeparator();
  TRibbonButton* AddBottomButton(QAction* Action);

  // The extra pane: a caption over a list of items; hidden while its
  // caption is empty.
  void SetExtraPaneCaption(const QString& Caption);
  void SetExtraPaneWidth(int Width);
  void ClearExtraPane();
  void AddExtraPaneItem(const QString& DisplayText, const QString& Text);
  int ExtraPaneItemCount() const;
  QString ExtraPaneDisplayText(int Index) const;
  QString ExtraPaneText(int Index) const;
  QTreeWidget* ExtraPane() const { return FPane; }

  // Opens the menu below Anchor (the global rectangle of the button that
  // opens it), within the screen's available area (RibbonPopupPosition).
  void Popup(const QRect& Anchor);

 signals:
  // An item of the extra pane was clicked (or chosen with Return).
  void ExtraPaneItemClicked(int Index);

 private:
  void CloseOnTrigger(QAction* Action);

  TRibbonBar* FRibbon;
  QVBoxLayout* FItems;
  QHBoxLayout* FBottom;
  QWidget* FPaneBox;
  QLabel* FPaneCaption;
  QTreeWidget* FPane;
};
