// The ribbon: a window's menu widget with tabs of groups, the application
// button and its menu, the quick access toolbar and a help button.
//
// The ribbon sets its window's title from the document name and the
// application title. It paints with the colours of the skin painter named by
// ColorSchemeName ("UserSkin"), falling back to the palette.
//
// Its state (what the quick access toolbar holds, by the items' object names)
// is saved as ini text; the groups always keep the content they were built
// with.
#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include "widgets/LayoutIni.h"
#include "widgets/RibbonGroup.h"

class QIODevice;
class QHBoxLayout;
class QMenu;
class QStackedWidget;
class QTabBar;
class TRibbonApplicationMenu;

// Where a pop-up window (laid out at its size, not yet shown) opens for
// Anchor (the global rectangle of what opens it), as a menu does: below the
// anchor's left end, moved left as far as the available area of the anchor's
// screen needs, above the anchor when there is no room below, and never past
// the area's left or top edge.
QPoint RibbonPopupPosition(const QRect& Anchor, QWidget* Popup);

// A tab's page. Its groups always keep the width they ask for, so that no
// caption is ever cut: when the page is narrower than they are, groups
// collapse from the right, each into one drop-down button named after the
// group with "DropDown" appended (its caption and picture), which opens the
// group whole in a pop-up named after the group with "Popup" appended; a
// command run there closes it. When even the collapsed groups would not fit,
// all stay whole and the page shows the groups that
// fit whole, and arrows at its ends (and the mouse wheel) scroll them, a
// group at a time (and bring in the group of a button that takes the
// keyboard focus). Groups out of view stay visible widgets.
class TRibbonTab : public QWidget {
  Q_OBJECT

 public:
  TRibbonTab(TRibbonBar* Ribbon, const QString& Name, const QString& Caption);

  QString Caption() const { return FCaption; }
  TRibbonGroup* AddGroup(const QString& Name, const QString& Caption);
  QList<TRibbonGroup*> Groups() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // How far the groups are scrolled to the left, in pixels.
  int ScrollOffset() const { return FOffset; }
  // Brings the next group hidden at that end fully into view.
  void ScrollLeft();
  void ScrollRight();
  // Scrolls the group holding Item (a group or anything in one) into view.
  void ScrollIntoView(QWidget* Item);
  QToolButton* LeftScrollButton() const { return FLeftButton; }
  QToolButton* RightScrollButton() const { return FRightButton; }
  // Whether Group stands collapsed into its drop-down button.
  bool IsCollapsed(const TRibbonGroup* Group) const;
  QToolButton* CollapsedButton(const TRibbonGroup* Group) const;
  // Opens a collapsed group in its pop-up.
  void DropDownGroup(TRibbonGroup* Group);

 protected:
  bool event(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;

 private:
  int ContentWidth() const;
  void SetOffset(int Offset);
  void Arrange();
  // Collapses groups from the right until the page holds them; the groups
  // the application hid stay out of it.
  void Collapse();
  void SetCollapsed(TRibbonGroup* Group, bool Collapsed);
  // Puts a group back on the strip from its pop-up.
  void ReturnGroup(TRibbonGroup* Group);

  TRibbonBar* FRibbon;
  QString FCaption;
  QWidget* FViewport;
  QWidget* FStrip;
  QHBoxLayout* FLayout;
  QToolButton* FLeftButton;
  QToolButton* FRightButton;
  int FOffset = 0;
  QHash<const TRibbonGroup*, QToolButton*> FDropDowns;
  QSet<const TRibbonGroup*> FCollapsed;
  // The group shown in its pop-up, if any.
  QPointer<TRibbonGroup> FDropped;
  bool FCollapsing = false;
};

class TRibbonBar : public QWidget, public TLayoutIniStore<TRibbonBar> {
  Q_OBJECT

 public:
  explicit TRibbonBar(QWidget* Parent = nullptr);
  ~TRibbonBar() override;

  // The skin painter the ribbon takes its colours from.
  QString ColorSchemeName = QStringLiteral("UserSkin");

  TRibbonTab* AddTab(const QString& Name, const QString& Caption);
  QList<TRibbonTab*> Tabs() const { return FTabs; }
  TRibbonTab* ActiveTab() const;
  void SetActiveTab(TRibbonTab* Tab);
  void SetTabVisible(TRibbonTab* Tab, bool Visible);
  bool IsTabVisible(TRibbonTab* Tab) const;

  QToolButton* ApplicationButton() const { return FApplicationButton; }
  TRibbonApplicationMenu* ApplicationMenu() const { return FApplicationMenu; }
  // The help button at the right of the tabs runs Action.
  void SetHelpAction(QAction* Action);
  QToolButton* HelpButton() const { return FHelpButton; }

  // The window title: "<document name> - <application title>", or the
  // application title alone while the document name is empty.
  QString DocumentName() const { return FDocumentName; }
  void SetDocumentName(const QString& Name);
  QString ApplicationTitle() const { return FApplicationTitle; }
  void SetApplicationTitle(const QString& Title);
  QString Caption() const;

  // The update bracket: the ribbon neither paints nor rebuilds its quick
  // access toolbar until the outermost EndUpdate.
  void BeginUpdate();
  void EndUpdate();
  bool IsUpdating() const { return FUpdateCount > 0; }

  // The quick access toolbar. An item is an action (a sub-menu is its menu's
  // action); each one stands there at most once.
  void AddToQuickAccess(QAction* Item);
  void RemoveFromQuickAccess(QAction* Item);
  bool IsInQuickAccess(const QAction* Item) const;
  QList<QAction*> QuickAccessItems() const;
  QWidget* QuickAccessBar() const { return FQuickAccessBar; }

  // The pop-up a right click on an item shows: it adds the item to the quick
  // access toolbar or removes it from there; that entry is disabled for
  // items whose Tag is not 0. The caller owns the menu.
  QMenu* CustomizationPopup(QAction* Item);
  static int Tag(const QAction* Item);
  static void SetTag(QAction* Item, int Tag);

  // Items the state may name: everything bound to a button or menu of the
  // ribbon. Buttons register theirs; menus and their sub-menus are watched
  // for right clicks on their items.
  void RegisterItem(QAction* Item);
  void RegisterMenu(QMenu* Menu);
  QAction* FindItem(const QString& Name) const;
  // Hooks a button made for the ribbon to its drop-down and customizing
  // signals.
  void RegisterButton(TRibbonButton* Button);

  // The state as built: what the quick access toolbar holds at this call.
  void StoreDefaults();
  void ResetToDefaults();

  // The state as ini text. Restoring raises ELayoutError, before any change,
  // on malformed text or an item the ribbon does not know.
  TLayoutIni LayoutOf() const;
  void ApplyLayout(const TLayoutIni& Layout);

  // The painter's colour by name, else Fallback.
  QColor SkinColor(const QString& Name, const QColor& Fallback) const;

 signals:
  // A drop-down button is about to open Menu; the handler may set up the
  // menu's entries for Button.
  void DropDownOpening(TRibbonButton* Button, QMenu* Menu);
  void QuickAccessChanged();
  void ActiveTabChanged(TRibbonTab* Tab);

 protected:
  void paintEvent(QPaintEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  bool event(QEvent* Event) override;

 private:
  void ApplyTitle();
  void RebuildQuickAccess();
  void ShowCustomization(QAction* Item, const QPoint& GlobalPosition);

  QToolButton* FApplicationButton;
  TRibbonApplicationMenu* FApplicationMenu;
  QWidget* FQuickAccessBar;
  QHBoxLayout* FQuickAccessLayout;
  QTabBar* FTabBar;
  QStackedWidget* FPages;
  QToolButton* FHelpButton;
  QList<TRibbonTab*> FTabs;
  QList<QPointer<QAction>> FQuickAccess;
  QList<QPointer<QAction>> FItems;
  QList<QPointer<QMenu>> FMenus;
  QStringList FDefaults;
  QString FDocumentName;
  QString FApplicationTitle;
  int FUpdateCount = 0;
  bool FQuickAccessDirty = false;
};
