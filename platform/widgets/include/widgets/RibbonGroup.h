// The parts of a ribbon tab: its groups and their buttons.
//
// A group lays its items out in columns: a large button takes a column of its
// own, small buttons, combos and track bars stack three to a column, and a
// separator closes the column with a line. Its caption stands below the
// items, with an optional caption button at its right end.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QToolButton>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QSlider;
class QVBoxLayout;
class TRibbonBar;
class TdxBarScreenTip;

// A button of the ribbon bound to an action: large (picture above the
// caption) or small (picture beside it). A checkable action makes it a
// latching button. An action that carries a menu opens that menu on a press;
// a drop-down button runs its action and opens its menu from the arrow.
class TRibbonButton : public QToolButton {
  Q_OBJECT

 public:
  enum class TSize { Large, Small, PictureOnly };

  TRibbonButton(QAction* Action, TSize Size, QWidget* Parent = nullptr);

  // Adds the drop-down arrow with its menu.
  void SetDropDownMenu(QMenu* Menu);
  // The drop-down menu, or the menu the action carries; null for neither.
  QMenu* DropMenu() const;
  // Opens the drop-down menu as a press on the arrow does; so does Alt+Down
  // while the button has the keyboard.
  void DropDown();

  // A large button shows a caption of several words on two lines, split
  // where the longer line is shortest; text() keeps the caption as it is.
  QString ShownCaption() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  // Just before the menu opens from the arrow (or from a press of a button
  // whose action carries a menu).
  void DropDownOpening(TRibbonButton* Button);
  // A right click asks for the customizing pop-up of the button's item.
  void CustomizeRequested(QAction* Item, const QPoint& GlobalPosition);

 protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

 private:
  TSize FSize;
};

class TRibbonGroup : public QFrame {
  Q_OBJECT

 public:
  TRibbonGroup(TRibbonBar* Ribbon, const QString& Name, const QString& Caption, QWidget* Parent = nullptr);

  QString Caption() const;
  void SetCaption(const QString& Caption);
  // The picture of the group (kept for when the group shows collapsed).
  QIcon Picture() const { return FPicture; }
  void SetPicture(const QIcon& Picture) { FPicture = Picture; }

  TRibbonButton* AddLargeButton(QAction* Action);
  // BeginColumn starts a new column even when the current one has room.
  TRibbonButton* AddSmallButton(QAction* Action, bool BeginColumn = false);
  TRibbonButton* AddDropDownButton(QAction* Action, QMenu* Menu, bool Large);
  // A sub-menu: a button named and captioned after the menu that opens it.
  TRibbonButton* AddSubMenu(QMenu* Menu, bool Large);
  QComboBox* AddCombo(const QString& Name, int Width);
  QSlider* AddTrackBar(const QString& Name, int Minimum, int Maximum);
  void AddSeparator();

  // The small button right of the caption, with a hint and a screen tip.
  QToolButton* SetCaptionButton(const QString& Hint, TdxBarScreenTip* Tip);
  QToolButton* CaptionButton() const { return FCaptionButton; }

 signals:
  void CaptionButtonClicked();

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  void AddToColumn(QWidget* Item, bool BeginColumn);
  void AddColumn();
  TRibbonButton* Added(TRibbonButton* Button, bool Large, bool BeginColumn);

  TRibbonBar* FRibbon;
  QHBoxLayout* FColumns;
  QVBoxLayout* FColumn = nullptr;
  int FColumnCount = 0;
  QHBoxLayout* FCaptionRow;
  QLabel* FCaption;
  QToolButton* FCaptionButton = nullptr;
  QIcon FPicture;
};
