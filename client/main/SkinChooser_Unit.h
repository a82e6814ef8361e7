// The main window's skin chooser: a sub-menu of latching buttons, one per
// theme of the catalogue that a loaded skin library lists, the themes of the
// extra library in a sub-menu "Extra Skins" of their own. The active theme's
// button is pressed; pressing another applies that theme, which the skin
// manager then keeps for the next start.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include "ISkinChangeListener_Unit.h"

class QAction;
class QActionGroup;
class QMenu;
class QWidget;

class TSkinChooser : public QObject, public ISkinChangeListener {
  Q_OBJECT

 public:
  // Chooser: the sub-menu to fill. Group: the ribbon group (or any widget)
  // that stands and goes with it. The buttons belong to Owner, where the
  // window's commands live.
  TSkinChooser(QWidget* Owner, QMenu* Chooser, QWidget* Group);
  ~TSkinChooser() override;

  // Clears the sub-menu and fills it again from the catalogue and the
  // libraries loaded now; hides the sub-menu and the group when it stays
  // empty.
  void Build();

  // The button of a theme, once made (buttons are made once and reused).
  QAction* Button(const QString& SkinName) const { return FButtons.value(SkinName); }
  QMenu* ExtraSkins() const { return FExtraSkins; }

  void SkinChanged(const QString& SkinName) override;

 private:
  QAction* ButtonOf(const QString& SkinName, const QString& Caption);
  void Choose(QAction* Button);

  QWidget* FOwner;
  QPointer<QMenu> FChooser;
  QPointer<QWidget> FGroup;
  QMenu* FExtraSkins = nullptr;
  QActionGroup* FButtonGroup = nullptr;
  QHash<QString, QAction*> FButtons;
};
