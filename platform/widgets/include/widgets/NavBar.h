// The navigation bar in its navigation-pane view: the active group's
// control fills the bar, and one header button per group along the bottom
// switches between them. Each group hosts at most one control.
//
// Its state (the groups in order with their captions, and the active group)
// is saved as ini text. Restoring creates the groups it names that the bar
// lacks; those host nothing until given a control, and
// RemoveGroupsWithoutControl deletes them.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include "widgets/LayoutIni.h"

class QButtonGroup;
class QIODevice;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class TNavBar;

class TNavBarGroup : public QObject {
  Q_OBJECT

 public:
  QString Caption() const;
  void SetCaption(const QString& Caption);
  QWidget* Control() const { return FControl; }
  // The header button that makes the group active.
  QToolButton* Button() const { return FButton; }

 private:
  friend class TNavBar;
  TNavBarGroup(TNavBar* Bar, const QString& Name, const QString& Caption);

  QToolButton* FButton;
  QWidget* FPage;
  QPointer<QWidget> FControl;
};

class TNavBar : public QWidget, public TLayoutIniStore<TNavBar> {
  Q_OBJECT

 public:
  explicit TNavBar(QWidget* Parent = nullptr);

  TNavBarGroup* AddGroup(const QString& Name, const QString& Caption);
  // The control fills the group's page; a group hosts one control.
  void SetGroupControl(TNavBarGroup* Group, QWidget* Control);
  int GroupCount() const { return int(FGroups.size()); }
  TNavBarGroup* Group(int Index) const;
  TNavBarGroup* FindGroup(const QString& Name) const;
  int IndexOf(const TNavBarGroup* Group) const;
  // Deletes the groups that host no control, from the last to the first.
  void RemoveGroupsWithoutControl();

  // -1 while the bar has no groups.
  int ActiveGroupIndex() const;
  TNavBarGroup* ActiveGroup() const { return Group(ActiveGroupIndex()); }
  void SetActiveGroupIndex(int Index);

  // The update bracket: no repaint until the outermost EndUpdate.
  void BeginUpdate();
  void EndUpdate();

  // Restoring raises ELayoutError, before any change, on malformed text.
  TLayoutIni LayoutOf() const;
  void ApplyLayout(const TLayoutIni& Layout);

 signals:
  void ActiveGroupChanged(int Index);

 private:
  TNavBarGroup* NewGroup(const QString& Name, const QString& Caption);
  void Reorder(const QList<TNavBarGroup*>& Order);
  // Makes Index active and tells when the active group changed from
  // (Before, BeforeGroup).
  void Activate(int Index, int Before, const TNavBarGroup* BeforeGroup);

  QStackedWidget* FPages;
  QVBoxLayout* FButtons;
  QButtonGroup* FButtonGroup;
  QList<TNavBarGroup*> FGroups;
  int FUpdateCount = 0;
  int FActive = -1;
};
