/*
 * Builds the buttons and groups of a ribbon on Qt widgets. TRibbonButton is a tool button driven
 * by one QAction in large, small or picture-only form. A large button may break its caption onto
 * two lines, and its size hint and painting follow that split. It emits DropDownOpening before a
 * menu opens and CustomizeRequested on right-click. TRibbonGroup lays items into a row of columns
 * above a caption row, where large buttons and separators stand alone and small items stack in the
 * open column that FColumn and FColumnCount track.
 */
#include "widgets/RibbonGroup.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>

#include "widgets/RibbonBar.h"
#include "widgets/ScreenTip.h"

namespace {

// Most small items stacked in one column before the next item starts a new column.
constexpr int kSmallPerColumn = 3;

}  // namespace

TRibbonButton::TRibbonButton(QAction* Action, TSize Size, QWidget* Parent) : QToolButton(Parent), FSize(Size) {
  setAutoRaise(true);
  setDefaultAction(Action);
  if (!Action->objectName().isEmpty()) setObjectName(Action->objectName());
  switch (Size) {
    case TSize::Large:
      setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
      setIconSize(QSize(32, 32));
      setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
      break;
    case TSize::Small:
      setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      setIconSize(QSize(16, 16));
      break;
    case TSize::PictureOnly:
      setToolButtonStyle(Qt::ToolButtonIconOnly);
      setIconSize(QSize(16, 16));
      break;
  }
  // A button stands only while its action is visible.
  setVisible(Action->isVisible());
  // Follows later changes to the action, calling setVisible only when the action's visibility
  // differs from the button's.
  connect(Action, &QAction::changed, this, [this] {
    if (defaultAction() && defaultAction()->isVisible() != !isHidden()) setVisible(defaultAction()->isVisible());
  });
  // The action's own menu opens from the button (setMenu would take the
  // action off the button again, as it is the menu's action).
  if (Action->menu<QMenu*>()) setPopupMode(QToolButton::InstantPopup);
}

// Only a large button without an icon-only style or a caption that already holds a newline is
// split. Each space is tried, and the split whose longer line is narrowest wins, but only if it is
// narrower than the whole caption. For example, a whole caption 100 px wide, "A | B C" at 30/60
// and "A B | C" at 70/25 give widths 60 and 70, so the break goes after the first word.
QString TRibbonButton::ShownCaption() const {
  const QString caption = text();
  if (FSize != TSize::Large || toolButtonStyle() == Qt::ToolButtonIconOnly || caption.contains(QLatin1Char('\n')))
    return caption;
  const QFontMetrics metrics = fontMetrics();
  QString best = caption;
  int bestWidth = metrics.horizontalAdvance(caption);
  for (qsizetype space = caption.indexOf(QLatin1Char(' ')); space > 0;
       space = caption.indexOf(QLatin1Char(' '), space + 1)) {
    const int width = std::max(metrics.horizontalAdvance(caption.left(space)),
                               metrics.horizontalAdvance(caption.mid(space + 1)));
    if (width < bestWidth) {
      bestWidth = width;
      best = caption.left(space) + QLatin1Char('\n') + caption.mid(space + 1);
    }
  }
  return best;
}

QSize TRibbonButton::sizeHint() const {
  QSize hint = QToolButton::sizeHint();
  const QString shown = ShownCaption();
  if (shown == text()) return hint;
  // The base hint measured the caption on one line: take the difference.
  QStyleOptionToolButton option;
  initStyleOption(&option);
  const QFontMetrics metrics = fontMetrics();
  // The base hint is taken to size the text as the wider of the icon and the text plus two spaces.
  // The width shrinks by that amount for one line less that amount for two, and the height grows
  // by the extra line. Icon 32 with widths 100 and 60 plus 8 for spaces gives 108 - 68 = 40 px
  // narrower.
  const int spaces = 2 * metrics.horizontalAdvance(QLatin1Char(' '));
  const QSize one = metrics.size(Qt::TextShowMnemonic, text());
  const QSize two = metrics.size(Qt::TextShowMnemonic, shown);
  const int picture = option.toolButtonStyle == Qt::ToolButtonTextUnderIcon ? option.iconSize.width() : 0;
  hint.rwidth() -= std::max(picture, one.width() + spaces) - std::max(picture, two.width() + spaces);
  hint.rheight() += two.height() - one.height();
  return hint;
}

void TRibbonButton::paintEvent(QPaintEvent* Event) {
  const QString shown = ShownCaption();
  // Unsplit captions keep the default painting, and split ones draw the same control with the
  // two-line text.
  if (shown == text()) return QToolButton::paintEvent(Event);
  QStylePainter painter(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  option.text = shown;
  painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

QMenu* TRibbonButton::DropMenu() const {
  // A menu set by SetDropDownMenu takes precedence over the action's own menu.
  if (QMenu* own = menu()) return own;
  return defaultAction() ? defaultAction()->menu<QMenu*>() : nullptr;
}

void TRibbonButton::SetDropDownMenu(QMenu* Menu) {
  setMenu(Menu);
  // With this mode the body of the button triggers the action and only the arrow part opens the
  // menu.
  setPopupMode(QToolButton::MenuButtonPopup);
}

void TRibbonButton::DropDown() {
  // Emits before showMenu, so receivers connected directly run before the menu appears.
  if (!DropMenu() || !isEnabled()) return;
  emit DropDownOpening(this);
  showMenu();
}

void TRibbonButton::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton && DropMenu()) {
    // The signal fires only for a press that opens the menu: any left press in instant mode, or a
    // press inside the arrow area in split mode. The base handler runs in every case.
    bool opens = popupMode() == QToolButton::InstantPopup;
    if (popupMode() == QToolButton::MenuButtonPopup) {
      QStyleOptionToolButton option;
      initStyleOption(&option);
      const QRect arrow = style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, this);
      opens = arrow.isValid() && arrow.contains(Event->position().toPoint());
    }
    if (opens) emit DropDownOpening(this);
  }
  QToolButton::mousePressEvent(Event);
}

void TRibbonButton::keyPressEvent(QKeyEvent* Event) {
  // Alt+Down opens the menu from the keyboard and is accepted so it goes no further.
  if (Event->key() == Qt::Key_Down && Event->modifiers() == Qt::AltModifier && DropMenu()) {
    Event->accept();
    DropDown();
    return;
  }
  QToolButton::keyPressEvent(Event);
}

void TRibbonButton::contextMenuEvent(QContextMenuEvent* Event) {
  QAction* item = defaultAction();
  // A button without an action keeps the default context menu, and all others emit
  // CustomizeRequested with the action and the screen position.
  if (!item) return QToolButton::contextMenuEvent(Event);
  emit CustomizeRequested(item, Event->globalPos());
  Event->accept();
}

TRibbonGroup::TRibbonGroup(TRibbonBar* Ribbon, const QString& Name, const QString& Caption, QWidget* Parent)
    : QFrame(Parent), FRibbon(Ribbon) {
  setObjectName(Name);
  setFrameShape(QFrame::NoFrame);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 2, 4, 1);
  outer->setSpacing(1);
  FColumns = new QHBoxLayout;
  FColumns->setSpacing(2);
  // The columns row takes all spare height, so the caption row stays at the bottom.
  outer->addLayout(FColumns, 1);
  FCaptionRow = new QHBoxLayout;
  FCaptionRow->setSpacing(0);
  FCaption = new QLabel(Caption, this);
  FCaption->setObjectName(QStringLiteral("Caption"));
  FCaption->setAlignment(Qt::AlignCenter);
  FCaption->setTextFormat(Qt::PlainText);
  FCaptionRow->addWidget(FCaption, 1);
  outer->addLayout(FCaptionRow);
}

void TRibbonGroup::paintEvent(QPaintEvent* Event) {
  QFrame::paintEvent(Event);
  // The line that parts this group from the next one.
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Mid));
  // The line is inset 4 px from the top and bottom at the group's right edge.
  painter.drawLine(width() - 1, 4, width() - 1, height() - 4);
}

QString TRibbonGroup::Caption() const { return FCaption->text(); }
void TRibbonGroup::SetCaption(const QString& Caption) { FCaption->setText(Caption); }

void TRibbonGroup::AddColumn() {
  FColumn = new QVBoxLayout;
  FColumn->setSpacing(1);
  // The stretch goes in first, and AddToColumn inserts before it, so items pack at the top of the
  // column.
  FColumn->addStretch(1);
  FColumns->addLayout(FColumn);
  FColumnCount = 0;
}

void TRibbonGroup::AddToColumn(QWidget* Item, bool BeginColumn) {
  // Opens a new column when none is open, when the caller asks, or when the current one is full.
  // Five small buttons in a row fill a column of three, then one of two.
  if (!FColumn || BeginColumn || FColumnCount >= kSmallPerColumn) AddColumn();
  FColumn->insertWidget(FColumn->count() - 1, Item);
  ++FColumnCount;
}

TRibbonButton* TRibbonGroup::Added(TRibbonButton* Button, bool Large, bool BeginColumn) {
  if (Large) {
    FColumns->addWidget(Button);
    // Clearing the open column makes the next small item start a fresh column after this large
    // button.
    FColumn = nullptr;
  } else {
    AddToColumn(Button, BeginColumn);
  }
  // A group made without a ribbon leaves its buttons unregistered.
  if (FRibbon) FRibbon->RegisterButton(Button);
  return Button;
}

TRibbonButton* TRibbonGroup::AddLargeButton(QAction* Action) {
  return Added(new TRibbonButton(Action, TRibbonButton::TSize::Large, this), true, false);
}

TRibbonButton* TRibbonGroup::AddSmallButton(QAction* Action, bool BeginColumn) {
  return Added(new TRibbonButton(Action, TRibbonButton::TSize::Small, this), false, BeginColumn);
}

TRibbonButton* TRibbonGroup::AddDropDownButton(QAction* Action, QMenu* Menu, bool Large) {
  auto* button = new TRibbonButton(Action, Large ? TRibbonButton::TSize::Large : TRibbonButton::TSize::Small, this);
  button->SetDropDownMenu(Menu);
  return Added(button, Large, false);
}

TRibbonButton* TRibbonGroup::AddSubMenu(QMenu* Menu, bool Large) {
  QAction* action = Menu->menuAction();
  // The button constructor copies the action's object name, so a blank one takes the menu's name.
  // The action's menu makes the button open it on any click.
  if (action->objectName().isEmpty()) action->setObjectName(Menu->objectName());
  return Added(new TRibbonButton(action, Large ? TRibbonButton::TSize::Large : TRibbonButton::TSize::Small, this),
               Large, false);
}

QComboBox* TRibbonGroup::AddCombo(const QString& Name, int Width) {
  auto* combo = new QComboBox(this);
  combo->setObjectName(Name);
  combo->setEditable(true);
  // The user can type a value, but typed text is never added to the list.
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setFixedWidth(Width);
  AddToColumn(combo, false);
  return combo;
}

QSlider* TRibbonGroup::AddTrackBar(const QString& Name, int Minimum, int Maximum) {
  auto* slider = new QSlider(Qt::Horizontal, this);
  slider->setObjectName(Name);
  slider->setRange(Minimum, Maximum);
  slider->setPageStep(1);
  slider->setTickPosition(QSlider::TicksBelow);
  // Allows 16 px per step with a 60 px floor. A range of 0..9 gives 160 px, and 0..2 would give 48
  // px, so it is raised to 60.
  slider->setFixedWidth(std::max(60, 16 * (Maximum - Minimum + 1)));
  AddToColumn(slider, false);
  return slider;
}

void TRibbonGroup::AddSeparator() {
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  FColumns->addWidget(line);
  FColumn = nullptr;
}

QToolButton* TRibbonGroup::SetCaptionButton(const QString& Hint, TdxBarScreenTip* Tip) {
  // The button is built and connected once, and later calls only replace the hint and attach the
  // tip when it has a repository.
  if (!FCaptionButton) {
    FCaptionButton = new QToolButton(this);
    FCaptionButton->setObjectName(QStringLiteral("CaptionButton"));
    FCaptionButton->setAutoRaise(true);
    FCaptionButton->setArrowType(Qt::NoArrow);
    FCaptionButton->setText(QStringLiteral("\u2198"));
    FCaptionButton->setFixedSize(14, 14);
    FCaptionRow->addWidget(FCaptionButton);
    connect(FCaptionButton, &QToolButton::clicked, this, &TRibbonGroup::CaptionButtonClicked);
  }
  FCaptionButton->setToolTip(Hint);
  if (Tip && Tip->Repository()) Tip->Repository()->Attach(FCaptionButton, Tip);
  return FCaptionButton;
}
