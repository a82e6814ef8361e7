/*
 * Builds a ribbon with an application button and a quick access toolbar on top, a tab bar with an
 * optional help button, and a fixed-height stack of tab pages. Each tab page lays its groups on a
 * strip that scrolls behind arrow buttons when it is too wide. Groups collapse from the right end
 * into drop-down buttons when that makes them fit, and a collapsed group opens in a pop-up that
 * gives it back when hidden. The bar registers the actions and menus of its buttons so FindItem
 * can look them up by object name, and the quick access layout is saved and loaded by those names.
 * Quick access changes made between BeginUpdate and EndUpdate rebuild the toolbar once, at the
 * outermost EndUpdate.
 */
#include "widgets/RibbonBar.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <functional>

#include "widgets/RibbonApplicationMenu.h"
#include "widgets/SkinEngine.h"

namespace {

const char* const kTagProperty = "Tag";
// Marks a menu RegisterMenu has already hooked, so a menu reached again through another path is
// not hooked twice.
const char* const kWatchedProperty = "dxRibbonWatched";
const QString kQuickAccessSection = QStringLiteral("QuickAccessToolbar");
// The width of a tab page's scroll arrows.
constexpr int kArrowWidth = 14;

}  // namespace

// Places a pop-up's frame for an anchor given in global coordinates: below the anchor, moved above
// when it would overrun the available area below and fits above, then clamped into that area.
// Example: an anchor from top 870 to bottom 900, a pop-up 200 high and an area bottom of 1079 give
// y 901 below; 1101 passes 1080, so y becomes 670.
QPoint RibbonPopupPosition(const QRect& Anchor, QWidget* Popup) {
  // Its window made first, so that its frame (if any) is known and the
  // place given is where its frame stands.
  Popup->winId();
  const QSize size = Popup->frameGeometry().size();
  const QScreen* screen = QGuiApplication::screenAt(Anchor.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  QPoint place(Anchor.left(), Anchor.bottom() + 1);
  // With no screen at all, the place below the anchor is returned without clamping.
  if (!screen) return place;
  const QRect area = screen->availableGeometry();
  if (place.y() + size.height() > area.bottom() + 1 && Anchor.top() - size.height() >= area.top())
    place.setY(Anchor.top() - size.height());
  // The clamps keep the right and bottom edges inside the area; for a pop-up larger than the area,
  // the left or top edge wins.
  place.setX(std::max(area.left(), std::min(place.x(), area.right() + 1 - size.width())));
  place.setY(std::max(area.top(), std::min(place.y(), area.bottom() + 1 - size.height())));
  return place;
}

// The page holds a viewport that clips the wide group strip and two scroll arrows that Arrange
// lays over it; the filter on the strip lets eventFilter re-arrange the page whenever the strip's
// layout asks for it.
TRibbonTab::TRibbonTab(TRibbonBar* Ribbon, const QString& Name, const QString& Caption)
    : FRibbon(Ribbon), FCaption(Caption) {
  setObjectName(Name);
  // The groups stand on a strip at least as wide as they ask for; the page
  // shows the part of it its width allows.
  FViewport = new QWidget(this);
  FViewport->setObjectName(QStringLiteral("GroupViewport"));
  FStrip = new QWidget(FViewport);
  FStrip->setObjectName(QStringLiteral("GroupStrip"));
  FLayout = new QHBoxLayout(FStrip);
  FLayout->setContentsMargins(2, 2, 2, 2);
  FLayout->setSpacing(0);
  FLayout->addStretch(1);
  FStrip->installEventFilter(this);
  auto arrow = [this](const QString& ArrowName, Qt::ArrowType Type) {
    auto* button = new QToolButton(this);
    button->setObjectName(ArrowName);
    button->setArrowType(Type);
    button->setAutoRaise(true);
    button->setAutoFillBackground(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->hide();
    return button;
  };
  FLeftButton = arrow(QStringLiteral("ScrollLeft"), Qt::LeftArrow);
  FRightButton = arrow(QStringLiteral("ScrollRight"), Qt::RightArrow);
  connect(FLeftButton, &QToolButton::clicked, this, &TRibbonTab::ScrollLeft);
  connect(FRightButton, &QToolButton::clicked, this, &TRibbonTab::ScrollRight);
  // When the keyboard focus moves into a widget on this page's strip, that widget's group is
  // scrolled into view.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* Now) {
    if (Now && FStrip->isAncestorOf(Now)) ScrollIntoView(Now);
  });
}

TRibbonGroup* TRibbonTab::AddGroup(const QString& Name, const QString& Caption) {
  auto* group = new TRibbonGroup(FRibbon, Name, Caption, FStrip);
  // Inserting before the last item keeps the trailing stretch at the end, so groups line up from
  // the left.
  FLayout->insertWidget(FLayout->count() - 1, group);
  // The button the group collapses into stands right after it.
  auto* button = new QToolButton(FStrip);
  button->setObjectName(Name + QStringLiteral("DropDown"));
  button->setText(Caption);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setIconSize(QSize(32, 32));
  button->setAutoRaise(true);
  button->setArrowType(Qt::NoArrow);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  // Stays hidden until SetCollapsed shows it in place of the group; clicking it opens the group in
  // a pop-up.
  button->hide();
  FLayout->insertWidget(FLayout->count() - 1, button);
  FDropDowns.insert(group, button);
  connect(button, &QToolButton::clicked, this, [this, group] { DropDownGroup(group); });
  return group;
}

QList<TRibbonGroup*> TRibbonTab::Groups() const {
  QList<TRibbonGroup*> groups;
  // In strip order; a group in its pop-up keeps its place.
  for (int i = 0; i < FLayout->count(); ++i)
    if (auto* group = qobject_cast<TRibbonGroup*>(FLayout->itemAt(i)->widget())) groups.append(group);
    else if (auto* button = qobject_cast<QToolButton*>(FLayout->itemAt(i)->widget()))
      for (auto it = FDropDowns.begin(); it != FDropDowns.end(); ++it)
        if (it.value() == button && FDropped == it.key()) groups.append(const_cast<TRibbonGroup*>(it.key()));
  return groups;
}

bool TRibbonTab::IsCollapsed(const TRibbonGroup* Group) const { return FCollapsed.contains(Group); }

QToolButton* TRibbonTab::CollapsedButton(const TRibbonGroup* Group) const { return FDropDowns.value(Group); }

// Does nothing for a group this tab did not add or one already in the wanted state. The button
// copies the group's caption and picture each time the group collapses, so later changes to them
// show at the next collapse.
void TRibbonTab::SetCollapsed(TRibbonGroup* Group, bool Collapsed) {
  QToolButton* button = FDropDowns.value(Group);
  if (!button || FCollapsed.contains(Group) == Collapsed) return;
  if (Collapsed) {
    FCollapsed.insert(Group);
    button->setText(Group->Caption());
    button->setIcon(Group->Picture());
    Group->hide();
    button->show();
  } else {
    FCollapsed.remove(Group);
    button->hide();
    Group->show();
  }
}

void TRibbonTab::Collapse() {
  // Nothing is done while a group is out in its pop-up, because ReturnGroup calls Arrange, and so
  // Collapse, once it is back; FCollapsing turns away a Collapse reached again while this one
  // runs.
  if (FCollapsing || FDropped) return;
  FCollapsing = true;
  // The groups the application shows, in order; what each takes whole and
  // collapsed.
  QList<TRibbonGroup*> shown;
  // Groups hidden by collapsing still count, but groups hidden for any other reason do not.
  for (TRibbonGroup* group : Groups())
    if (!group->isHidden() || FCollapsed.contains(group)) shown.append(group);
  const QMargins margins = FLayout->contentsMargins();
  // needed(k) is the width taken when the last k shown groups appear as their buttons and the rest
  // whole, margins included.
  auto needed = [&](int Collapsed) {
    int total = margins.left() + margins.right();
    for (int i = 0; i < shown.size(); ++i)
      total += i >= shown.size() - Collapsed ? FDropDowns.value(shown[i])->sizeHint().width()
                                             : shown[i]->sizeHint().width();
    return total;
  };
  // Collapsing helps only when it makes the groups fit; else they stay whole
  // and scroll.
  int collapsed = 0;
  // Example: groups 300, 200 and 200 wide, buttons 60 wide, margins 4 and a page 500 wide give
  // needed(3) 184, which fits; needed(0) is 704, needed(1) 564 and needed(2) 424, so the last two
  // collapse. Had needed(3) been over 500, none would collapse.
  if (needed(static_cast<int>(shown.size())) <= width())
    while (collapsed < shown.size() && needed(collapsed) > width()) ++collapsed;
  for (int i = 0; i < shown.size(); ++i) SetCollapsed(shown[i], i >= shown.size() - collapsed);
  FLayout->activate();
  FCollapsing = false;
}

// Shows a collapsed group, the group itself and not a copy, in a pop-up under its button; only one
// group can be out at a time.
void TRibbonTab::DropDownGroup(TRibbonGroup* Group) {
  QToolButton* button = FDropDowns.value(Group);
  if (!button || !FCollapsed.contains(Group) || FDropped) return;
  auto* popup = new QFrame(this, Qt::Popup);
  popup->setObjectName(Group->objectName() + QStringLiteral("Popup"));
  popup->setFrameShape(QFrame::StyledPanel);
  // A command run from the pop-up closes it, as a menu's does.
  for (QAbstractButton* item : Group->findChildren<QAbstractButton*>())
    connect(item, &QAbstractButton::clicked, popup, &QWidget::close);
  auto* layout = new QHBoxLayout(popup);
  layout->setContentsMargins(1, 1, 1, 1);
  // While FDropped is set, Collapse leaves the strip alone and Groups() reports the group at its
  // button's place.
  FDropped = Group;
  // Reparenting hides a widget, hence the show() once the group is in the pop-up's layout.
  Group->setParent(popup);
  layout->addWidget(Group);
  Group->show();
  // The Hide case in eventFilter gives the group back when the pop-up closes.
  popup->installEventFilter(this);
  popup->adjustSize();
  // The pop-up takes the page's height, so the group stands as tall as on the strip.
  popup->setFixedHeight(height());
  popup->move(RibbonPopupPosition(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()), popup));
  popup->show();
}

// Puts the group back just before its button, its place in strip order, and shows it only when it
// is not collapsed. Clearing FDropped lets the Collapse inside Arrange work again.
void TRibbonTab::ReturnGroup(TRibbonGroup* Group) {
  if (!Group) return;
  QToolButton* button = FDropDowns.value(Group);
  Group->hide();
  Group->setParent(FStrip);
  FLayout->insertWidget(FLayout->indexOf(button), Group);
  if (!FCollapsed.contains(Group)) Group->show();
  FDropped = nullptr;
  Arrange();
}

int TRibbonTab::ContentWidth() const { return FLayout->sizeHint().width(); }

QSize TRibbonTab::sizeHint() const { return FLayout->sizeHint(); }

QSize TRibbonTab::minimumSizeHint() const {
  // Narrower than its groups the page scrolls: room for the two arrows.
  return QSize(2 * FLeftButton->sizeHint().width(), FLayout->minimumSize().height());
}

// Offsets run from 0 to the content width beyond the page width; content 800 wide on a page 500
// wide allows 0 to 300.
void TRibbonTab::SetOffset(int Offset) {
  FOffset = std::clamp(Offset, 0, std::max(0, ContentWidth() - width()));
  Arrange();
}

void TRibbonTab::ScrollRight() {
  // The first group whose right end lies under the right arrow or beyond.
  const int visibleEnd = FOffset + width() - FRightButton->width();
  for (TRibbonGroup* group : Groups()) {
    if (group->isHidden()) continue;
    const int end = group->geometry().right() + 1;
    if (end > visibleEnd) {
      // Example: offset 0, width 500 and an arrow 14 wide give visibleEnd 486; a group ending at
      // 600 moves the offset to 114, so its end sits just left of the arrow. Past the last group,
      // SetOffset clamps ContentWidth to the largest offset.
      SetOffset(FOffset + end - visibleEnd);
      return;
    }
  }
  SetOffset(ContentWidth());
}

void TRibbonTab::ScrollLeft() {
  // The last group whose left end lies under the left arrow or before it.
  const int visibleStart = FOffset + FLeftButton->width();
  const QList<TRibbonGroup*> groups = Groups();
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
    if ((*it)->isHidden()) continue;
    // Example: offset 300 and an arrow 14 wide give visibleStart 314; a group starting at 250
    // moves the offset to 236, so its start sits just right of the arrow. Hidden groups count in
    // the first-group test.
    const int start = (*it)->geometry().left();
    if (start < visibleStart) {
      // The first group needs no arrow before it.
      SetOffset(it + 1 == groups.rend() ? 0 : FOffset - (visibleStart - start));
      return;
    }
  }
  SetOffset(0);
}

void TRibbonTab::ScrollIntoView(QWidget* Item) {
  // Climbs from the widget to the strip's direct child that holds it; a widget outside the strip
  // changes nothing.
  QWidget* group = Item;
  while (group && group->parentWidget() != FStrip) group = group->parentWidget();
  if (!group) return;
  const QRect place = group->geometry();
  const int arrowWidth = kArrowWidth;
  // A group cut off on the left moves to just right of the left arrow, or to offset 0 when it
  // starts at the layout's left margin; one cut off on the right moves so that it ends an arrow's
  // width before the page's right edge.
  if (place.left() < FOffset + (FOffset > 0 ? arrowWidth : 0))
    SetOffset(place.left() == FLayout->contentsMargins().left() ? 0 : place.left() - arrowWidth);
  else if (place.right() + 1 > FOffset + width() - (FRightButton->isVisible() ? arrowWidth : 0))
    SetOffset(place.right() + 1 - width() + arrowWidth);
}

// Recomputes the collapsing, the clamped offset, which arrows show and which part of the strip is
// in view; it runs on show, resize, layout requests and every offset change.
void TRibbonTab::Arrange() {
  Collapse();
  const int content = ContentWidth();
  const int overflow = std::max(0, content - width());
  FOffset = std::clamp(FOffset, 0, overflow);
  const int arrowWidth = kArrowWidth;
  // The left arrow shows once the page is scrolled, and the right one while content lies beyond
  // the right edge.
  const bool left = FOffset > 0, right = FOffset < overflow;
  // The groups take their places now, shown or not, to be measured below.
  FStrip->resize(std::max(content, width()), height());
  FLayout->setGeometry(FStrip->rect());
  // The part of the strip in view, narrowed to the groups that fit whole
  // between the arrows.
  int start = FOffset + (left ? arrowWidth : 0);
  int end = FOffset + width() - (right ? arrowWidth : 0);
  if (left || right) {
    // Example: offset 100, width 500 and overflow 300 give start 114 and end 586; groups at 120 to
    // 300 and 300 to 560 fit whole, so the view narrows to 120 to 560 and no group shows cut in
    // half. With no whole group inside, the view stays 114 to 586.
    int wholeStart = end, wholeEnd = start;
    for (TRibbonGroup* group : Groups()) {
      if (group->isHidden()) continue;
      const QRect place = group->geometry();
      if (place.left() >= start && place.right() + 1 <= end) {
        wholeStart = std::min(wholeStart, place.left());
        wholeEnd = std::max(wholeEnd, place.right() + 1);
      }
    }
    if (wholeStart < wholeEnd) {
      start = wholeStart;
      end = wholeEnd;
    }
  }
  // The viewport stands at start - FOffset on the page, and the strip moves left by start inside
  // it, so strip x start shows at viewport x 0; in the example, the viewport is at x 20 and 440
  // wide, and the strip at -120.
  FViewport->setGeometry(start - FOffset, 0, std::max(0, end - start), height());
  FStrip->move(-start, 0);
  FLeftButton->setGeometry(0, 0, arrowWidth, height());
  FRightButton->setGeometry(width() - arrowWidth, 0, arrowWidth, height());
  FLeftButton->setVisible(left);
  FRightButton->setVisible(right);
  // Raised so the arrows paint over the viewport they overlap.
  FLeftButton->raise();
  FRightButton->raise();
}

bool TRibbonTab::event(QEvent* Event) {
  if (Event->type() == QEvent::Show || Event->type() == QEvent::LayoutRequest) Arrange();
  return QWidget::event(Event);
}

bool TRibbonTab::eventFilter(QObject* Watched, QEvent* Event) {
  // A closing pop-up gives its group back to the strip.
  if (FDropped && Watched == FDropped->parentWidget() && Event->type() == QEvent::Hide) {
    // The filter comes off first, and the pop-up is deleted only later, after ReturnGroup has
    // moved the group out, so deleting it does not take the group with it.
    auto* popup = static_cast<QWidget*>(Watched);
    popup->removeEventFilter(this);
    ReturnGroup(FDropped);
    popup->deleteLater();
  }
  // A group or button that changes its size changes what the page can show.
  if (Watched == FStrip && Event->type() == QEvent::LayoutRequest) {
    // Activating the layout first gives Arrange the strip's current widths; updateGeometry makes
    // the parent read the new size hints.
    FLayout->activate();
    Arrange();
    updateGeometry();
  }
  return QWidget::eventFilter(Watched, Event);
}

void TRibbonTab::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  Arrange();
}

void TRibbonTab::wheelEvent(QWheelEvent* Event) {
  // A page whose groups fit passes the wheel on.
  if (ContentWidth() <= width()) return QWidget::wheelEvent(Event);
  const QPoint delta = Event->angleDelta();
  // One 120-unit notch scrolls 40 pixels, and turning up or left moves toward the start; a delta
  // of -240 gives steps -2 and adds 80 to the offset. A delta under one notch gives no step but is
  // still accepted.
  const int steps = (delta.x() != 0 ? delta.x() : delta.y()) / 120;
  if (steps != 0) SetOffset(FOffset - steps * 40);
  Event->accept();
}

TRibbonBar::TRibbonBar(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("dxRibbon"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(2, 2, 2, 2);
  outer->setSpacing(0);

  auto* top = new QHBoxLayout;
  top->setSpacing(2);
  FApplicationButton = new QToolButton(this);
  FApplicationButton->setObjectName(QStringLiteral("dxRibbonApplicationButton"));
  FApplicationButton->setIconSize(QSize(24, 24));
  FApplicationButton->setAutoRaise(true);
  top->addWidget(FApplicationButton);
  FQuickAccessBar = new QWidget(this);
  FQuickAccessBar->setObjectName(QStringLiteral("QuickAccessToolbar"));
  FQuickAccessLayout = new QHBoxLayout(FQuickAccessBar);
  FQuickAccessLayout->setContentsMargins(0, 0, 0, 0);
  FQuickAccessLayout->setSpacing(0);
  top->addWidget(FQuickAccessBar);
  top->addStretch(1);
  outer->addLayout(top);

  auto* tabs = new QHBoxLayout;
  FTabBar = new QTabBar(this);
  FTabBar->setObjectName(QStringLiteral("dxRibbonTabs"));
  FTabBar->setDrawBase(false);
  FTabBar->setExpanding(false);
  tabs->addWidget(FTabBar);
  tabs->addStretch(1);
  FHelpButton = new QToolButton(this);
  FHelpButton->setObjectName(QStringLiteral("dxRibbonHelpButton"));
  FHelpButton->setAutoRaise(true);
  FHelpButton->setText(QStringLiteral("?"));
  FHelpButton->hide();
  tabs->addWidget(FHelpButton);
  outer->addLayout(tabs);

  FPages = new QStackedWidget(this);
  FPages->setObjectName(QStringLiteral("dxRibbonPages"));
  // The page stack keeps a fixed height of 104 pixels whatever the tabs hold.
  FPages->setFixedHeight(104);
  outer->addWidget(FPages);
  connect(FTabBar, &QTabBar::currentChanged, this, [this](int Index) {
    // The tab bar reports -1 when it has no current tab. FTabs and the tab bar share indexes
    // because AddTab appends to both.
    if (Index < 0 || Index >= FTabs.size()) return;
    FPages->setCurrentWidget(FTabs[Index]);
    emit ActiveTabChanged(FTabs[Index]);
  });

  // The application menu is a pop-up child of the bar and is placed under the application button
  // on each click.
  FApplicationMenu = new TRibbonApplicationMenu(this);
  connect(FApplicationButton, &QToolButton::clicked, this, [this] {
    FApplicationMenu->Popup(QRect(FApplicationButton->mapToGlobal(QPoint(0, 0)), FApplicationButton->size()));
  });
}

TRibbonBar::~TRibbonBar() = default;

TRibbonTab* TRibbonBar::AddTab(const QString& Name, const QString& Caption) {
  auto* tab = new TRibbonTab(this, Name, Caption);
  FTabs.append(tab);
  FPages->addWidget(tab);
  FTabBar->addTab(Caption);
  return tab;
}

TRibbonTab* TRibbonBar::ActiveTab() const {
  const int index = FTabBar->currentIndex();
  return index >= 0 && index < FTabs.size() ? FTabs[index] : nullptr;
}

void TRibbonBar::SetActiveTab(TRibbonTab* Tab) {
  const qsizetype index = FTabs.indexOf(Tab);
  // Unknown and hidden tabs are ignored.
  if (index >= 0 && FTabBar->isTabVisible(int(index))) FTabBar->setCurrentIndex(int(index));
}

void TRibbonBar::SetTabVisible(TRibbonTab* Tab, bool Visible) {
  const qsizetype index = FTabs.indexOf(Tab);
  if (index >= 0) FTabBar->setTabVisible(int(index), Visible);
}

bool TRibbonBar::IsTabVisible(TRibbonTab* Tab) const {
  const qsizetype index = FTabs.indexOf(Tab);
  return index >= 0 && FTabBar->isTabVisible(int(index));
}

void TRibbonBar::SetHelpAction(QAction* Action) {
  FHelpButton->setDefaultAction(Action);
  // The picture, once the action has one; its text until then.
  auto style = [this, Action] {
    FHelpButton->setToolButtonStyle(Action->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
  };
  style();
  connect(Action, &QAction::changed, FHelpButton, style);
  FHelpButton->setVisible(Action != nullptr);
}

void TRibbonBar::SetDocumentName(const QString& Name) {
  FDocumentName = Name;
  ApplyTitle();
}

void TRibbonBar::SetApplicationTitle(const QString& Title) {
  FApplicationTitle = Title;
  ApplyTitle();
}

QString TRibbonBar::Caption() const {
  return FDocumentName.isEmpty() ? FApplicationTitle : FDocumentName + QStringLiteral(" - ") + FApplicationTitle;
}

void TRibbonBar::ApplyTitle() {
  // The title is set only when the bar sits inside another window. event() calls this again on
  // reparenting and on show, so a bar placed later still sets the title.
  if (window() != this) window()->setWindowTitle(Caption());
}

void TRibbonBar::BeginUpdate() {
  if (FUpdateCount++ == 0) setUpdatesEnabled(false);
}

void TRibbonBar::EndUpdate() {
  // Unbalanced calls are ignored. Only the outermost EndUpdate rebuilds a quick access toolbar
  // that was marked dirty meanwhile and turns painting back on.
  if (FUpdateCount == 0 || --FUpdateCount > 0) return;
  if (FQuickAccessDirty) RebuildQuickAccess();
  setUpdatesEnabled(true);
}

void TRibbonBar::AddToQuickAccess(QAction* Item) {
  // Null and already present actions are skipped, so each action shows at most once on the
  // toolbar.
  if (!Item || IsInQuickAccess(Item)) return;
  RegisterItem(Item);
  FQuickAccess.append(Item);
  RebuildQuickAccess();
}

void TRibbonBar::RemoveFromQuickAccess(QAction* Item) {
  // removeAll returns how many entries it removed, and none means there is nothing to rebuild.
  if (!Item || !FQuickAccess.removeAll(Item)) return;
  RebuildQuickAccess();
}

bool TRibbonBar::IsInQuickAccess(const QAction* Item) const {
  // Entries are QPointers, so a deleted action reads as null; QuickAccessItems leaves those out.
  for (const QPointer<QAction>& item : FQuickAccess)
    if (item == Item) return true;
  return false;
}

QList<QAction*> TRibbonBar::QuickAccessItems() const {
  QList<QAction*> items;
  for (const QPointer<QAction>& item : FQuickAccess)
    if (item) items.append(item);
  return items;
}

void TRibbonBar::RebuildQuickAccess() {
  // While updates are held, the rebuild only marks the toolbar, and EndUpdate runs it later.
  if (IsUpdating()) {
    FQuickAccessDirty = true;
    return;
  }
  FQuickAccessDirty = false;
  // All old buttons and layout items are deleted first, then the buttons are made again from the
  // live actions in list order.
  while (QLayoutItem* item = FQuickAccessLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (QAction* action : QuickAccessItems()) {
    auto* button = new TRibbonButton(action, TRibbonButton::TSize::PictureOnly, FQuickAccessBar);
    // The picture, once the action has one; its text until then.
    const Qt::ToolButtonStyle pictureStyle = button->toolButtonStyle();
    auto style = [button, action, pictureStyle] {
      button->setToolButtonStyle(action->icon().isNull() ? Qt::ToolButtonTextOnly : pictureStyle);
    };
    style();
    // Connecting through the button as context ends the link when the next rebuild deletes that
    // button.
    connect(action, &QAction::changed, button, style);
    FQuickAccessLayout->addWidget(button);
    // The button copies the action's visibility when the toolbar is built.
    button->setVisible(action->isVisible());
    RegisterButton(button);
  }
  emit QuickAccessChanged();
}

// A tag is an int kept as a dynamic property on the action; untagged or null actions read 0.
int TRibbonBar::Tag(const QAction* Item) { return Item ? Item->property(kTagProperty).toInt() : 0; }
void TRibbonBar::SetTag(QAction* Item, int Tag) { Item->setProperty(kTagProperty, Tag); }

QMenu* TRibbonBar::CustomizationPopup(QAction* Item) {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("dxRibbonCustomizationPopup"));
  const bool inBar = IsInQuickAccess(Item);
  QAction* entry = menu->addAction(inBar ? tr("Remove from Quick Access Toolbar") : tr("Add to Quick Access Toolbar"));
  entry->setObjectName(inBar ? QStringLiteral("RemoveFromQuickAccess") : QStringLiteral("AddToQuickAccess"));
  // Only actions whose tag is 0 can be added or removed from this menu.
  entry->setEnabled(Tag(Item) == 0);
  // Held as a QPointer so that an action deleted before the entry fires is left alone; inBar is
  // fixed when the menu is built.
  QPointer<QAction> item(Item);
  connect(entry, &QAction::triggered, this, [this, item, inBar] {
    if (!item) return;
    if (inBar) RemoveFromQuickAccess(item);
    else AddToQuickAccess(item);
  });
  return menu;
}

void TRibbonBar::ShowCustomization(QAction* Item, const QPoint& GlobalPosition) {
  QMenu* menu = CustomizationPopup(Item);
  // The menu deletes itself when closed, since each request builds a new one.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(GlobalPosition);
}

// Registering twice has no effect. An action with a menu brings that menu in as well, and
// RegisterMenu calls back here for the menu's actions; the FItems check and the watched property
// end that recursion.
void TRibbonBar::RegisterItem(QAction* Item) {
  if (!Item) return;
  for (const QPointer<QAction>& known : FItems)
    if (known == Item) return;
  FItems.append(Item);
  if (QMenu* menu = Item->menu<QMenu*>()) RegisterMenu(menu);
}

void TRibbonBar::RegisterMenu(QMenu* Menu) {
  if (!Menu || Menu->property(kWatchedProperty).toBool()) return;
  Menu->setProperty(kWatchedProperty, true);
  Menu->installEventFilter(this);
  FMenus.append(Menu);
  // The menu's own action becomes findable by name too.
  RegisterItem(Menu->menuAction());
  // Sub-menus added later are watched once their parent opens.
  connect(Menu, &QMenu::aboutToShow, this, [this, Menu] {
    for (QAction* action : Menu->actions()) {
      if (QMenu* sub = action->menu<QMenu*>()) RegisterMenu(sub);
      if (!action->isSeparator()) RegisterItem(action);
    }
  });
  for (QAction* action : Menu->actions())
    if (!action->isSeparator()) RegisterItem(action);
}

// Hooks a button into the bar: its action and drop menu become findable, its drop-down opening is
// emitted again with its menu, and its customize request opens the customization menu.
void TRibbonBar::RegisterButton(TRibbonButton* Button) {
  RegisterItem(Button->defaultAction());
  RegisterMenu(Button->DropMenu());
  connect(Button, &TRibbonButton::DropDownOpening, this,
          [this](TRibbonButton* From) { emit DropDownOpening(From, From->DropMenu()); });
  connect(Button, &TRibbonButton::CustomizeRequested, this, &TRibbonBar::ShowCustomization);
}

QAction* TRibbonBar::FindItem(const QString& Name) const {
  // An empty name finds nothing, so nameless actions never match.
  if (Name.isEmpty()) return nullptr;
  for (const QPointer<QAction>& item : FItems)
    if (item && item->objectName() == Name) return item;
  // Items put into the ribbon's menus since they were registered.
  std::function<QAction*(const QMenu*)> inMenu = [&](const QMenu* Menu) -> QAction* {
    for (QAction* action : Menu->actions()) {
      if (action->objectName() == Name) return action;
      // A menu listing its own action is not searched again, which would recurse without end.
      if (const QMenu* sub = action->menu<QMenu*>(); sub && sub != Menu)
        if (QAction* found = inMenu(sub)) return found;
    }
    return nullptr;
  };
  for (const QPointer<QMenu>& menu : FMenus)
    if (menu)
      if (QAction* found = inMenu(menu)) return found;
  return nullptr;
}

bool TRibbonBar::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::ContextMenu) {
    if (auto* menu = qobject_cast<QMenu*>(Watched)) {
      auto* context = static_cast<QContextMenuEvent*>(Event);
      // A right-click on an item of a watched menu opens the customization menu for that item and
      // consumes the event; separators and empty areas go on to the menu itself.
      if (QAction* item = menu->actionAt(context->pos()); item && !item->isSeparator()) {
        ShowCustomization(item, context->globalPos());
        return true;
      }
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

bool TRibbonBar::event(QEvent* Event) {
  // Reparenting or showing may put the bar into a new window, whose title then needs setting.
  if (Event->type() == QEvent::ParentChange || Event->type() == QEvent::Show) ApplyTitle();
  return QWidget::event(Event);
}

// Records the current quick access items by object name for ResetToDefaults.
void TRibbonBar::StoreDefaults() {
  FDefaults.clear();
  for (QAction* item : QuickAccessItems()) FDefaults.append(item->objectName());
}

// Goes through ApplyLayout with a layout in LayoutOf's form, so a default name that no longer
// finds an action throws ELayoutError and leaves the toolbar as it was.
void TRibbonBar::ResetToDefaults() {
  TLayoutIni layout;
  TLayoutIni::Section& section = layout.Add(kQuickAccessSection);
  section.Set(QStringLiteral("Count"), int(FDefaults.size()));
  for (qsizetype i = 0; i < FDefaults.size(); ++i) section.Set(QStringLiteral("Item%1").arg(i), FDefaults[i]);
  ApplyLayout(layout);
}

TLayoutIni TRibbonBar::LayoutOf() const {
  TLayoutIni layout;
  TLayoutIni::Section& section = layout.Add(kQuickAccessSection);
  const QList<QAction*> items = QuickAccessItems();
  section.Set(QStringLiteral("Count"), int(items.size()));
  // The keys run from Item0 to Item(Count-1) in toolbar order, each holding an action's object
  // name.
  for (qsizetype i = 0; i < items.size(); ++i) section.Set(QStringLiteral("Item%1").arg(i), items[i]->objectName());
  return layout;
}

// Every entry is checked before anything changes, so an error leaves the toolbar unchanged.
// Example: Count=2 with Item0=Save and no Item1 reads an empty name for Item1, which FindItem
// rejects.
void TRibbonBar::ApplyLayout(const TLayoutIni& Layout) {
  const TLayoutIni::Section* section = Layout.Find(kQuickAccessSection);
  if (!section) throw ELayoutError(QStringLiteral("[%1] is missing").arg(kQuickAccessSection));
  if (!section->Has(QStringLiteral("Count")))
    throw ELayoutError(QStringLiteral("[%1] Count is missing").arg(kQuickAccessSection));
  const int count = section->Int(QStringLiteral("Count"), 0);
  if (count < 0) throw ELayoutError(QStringLiteral("[%1] Count is negative").arg(kQuickAccessSection));
  QList<QPointer<QAction>> items;
  for (int i = 0; i < count; ++i) {
    const QString key = QStringLiteral("Item%1").arg(i);
    const QString name = section->Text(key);
    QAction* item = FindItem(name);
    if (!item) throw ELayoutError(QStringLiteral("[%1] %2 names no item: '%3'").arg(kQuickAccessSection, key, name));
    if (items.contains(item)) throw ELayoutError(QStringLiteral("[%1] %2 repeats '%3'").arg(kQuickAccessSection, key, name));
    items.append(item);
  }
  FQuickAccess = items;
  RebuildQuickAccess();
}

// Uses the skin painter that ColorSchemeName names; Fallback is returned when there is no such
// painter or its colour is invalid.
QColor TRibbonBar::SkinColor(const QString& Name, const QColor& Fallback) const {
  if (const TSkinEngine* painter = TSkinEngine::FindPainter(ColorSchemeName)) {
    const QColor color = TColorToQColor(painter->GetColor(Name));
    if (color.isValid()) return color;
  }
  return Fallback;
}

void TRibbonBar::paintEvent(QPaintEvent* /*Event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), SkinColor(QStringLiteral("FormContentColor"), palette().color(QPalette::Window)));
  // The page rectangle is widened by one pixel up and left so that its border is drawn around the
  // page stack.
  const QRect page = FPages->geometry().adjusted(-1, -1, 0, 0);
  // The page in the skin's own ribbon colour; a skin without one gives it
  // its content colour.
  painter.fillRect(page, SkinColor(QStringLiteral("RibbonPageColor"),
                                   SkinColor(QStringLiteral("ContentColor"), palette().color(QPalette::Base))));
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(page);
}
