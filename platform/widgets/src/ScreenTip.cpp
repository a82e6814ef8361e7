/*
 * Shows custom tip windows, with a bold header and an optional description, in place of Qt's own
 * tooltip for the widgets and actions attached to the repository. The repository filters the
 * events of the whole application. A ToolTip event on a widget with a tip, attached to it directly
 * or through a tool button's default action, is consumed and answered by a ToolTip window. A
 * leave, press or hide on such a widget closes the window again. Tips are children of the
 * repository, created by Add. ShowTip closes any open window first, so at most one is open at a
 * time, held in FWindow.
 */
#include "widgets/ScreenTip.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

TdxBarScreenTip::TdxBarScreenTip(TdxBarScreenTipRepository* Repository) : QObject(Repository), FRepository(Repository) {}

TdxBarScreenTipRepository::TdxBarScreenTipRepository(QObject* Owner) : QObject(Owner) {
  HeaderFont = QApplication::font();
  HeaderFont.setBold(true);
  DescriptionFont = QApplication::font();
  // Watches every object in the application. The destructor removes the filter while qApp still
  // exists.
  qApp->installEventFilter(this);
}

TdxBarScreenTipRepository::~TdxBarScreenTipRepository() {
  if (qApp) qApp->removeEventFilter(this);
  // The tip window has no parent, so one still open is deleted here.
  delete FWindow;
}

TdxBarScreenTip* TdxBarScreenTipRepository::Add(const QString& Name) {
  auto* tip = new TdxBarScreenTip(this);
  tip->setObjectName(Name);
  return tip;
}

QList<TdxBarScreenTip*> TdxBarScreenTipRepository::Items() const { return findChildren<TdxBarScreenTip*>(Qt::FindDirectChildrenOnly); }

void TdxBarScreenTipRepository::Attach(QWidget* Widget, TdxBarScreenTip* Tip) { FTips.insert(Widget, Tip); }
void TdxBarScreenTipRepository::Attach(QAction* Action, TdxBarScreenTip* Tip) { FTips.insert(Action, Tip); }

TdxBarScreenTip* TdxBarScreenTipRepository::TipOf(QWidget* Widget) const {
  if (!Widget) return nullptr;
  // A tip attached to the widget itself wins over one on its default action.
  if (TdxBarScreenTip* tip = FTips.value(Widget)) return tip;
  if (auto* button = qobject_cast<QToolButton*>(Widget); button && button->defaultAction())
    return FTips.value(button->defaultAction());
  return nullptr;
}

void TdxBarScreenTipRepository::ShowTip(TdxBarScreenTip* Tip, const QPoint& GlobalPosition) {
  // An open window is closed first, so even a null Tip hides it.
  HideTip();
  if (!Tip) return;
  auto* window = new QFrame(nullptr, Qt::ToolTip);
  window->setObjectName(QStringLiteral("dxScreenTipWindow"));
  // The automation channel lists it, so that tests read what it says.
  window->setProperty("uiAutomationListed", true);
  // The window deletes itself on close, so HideTip only closes it and drops the pointer.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setFrameShape(QFrame::Box);
  window->setBackgroundRole(QPalette::ToolTipBase);
  window->setForegroundRole(QPalette::ToolTipText);
  window->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(8, 6, 8, 8);
  layout->setSpacing(6);
  auto* header = new QLabel(Tip->Header, window);
  header->setObjectName(QStringLiteral("lblHeader"));
  header->setTextFormat(Qt::PlainText);
  header->setFont(HeaderFont);
  layout->addWidget(header);
  auto* description = new QLabel(Tip->Description, window);
  description->setObjectName(QStringLiteral("lblDescription"));
  description->setTextFormat(Qt::PlainText);
  description->setFont(DescriptionFont);
  description->setWordWrap(true);
  description->setVisible(!Tip->Description.isEmpty());
  layout->addWidget(description);
  if (Tip->Width > 0) {
    const QMargins margins = layout->contentsMargins();
    // Width is the width for the text. Margins and the frame on both sides are added on top.
    window->setFixedWidth(Tip->Width + margins.left() + margins.right() + 2 * window->frameWidth());
  }
  window->adjustSize();
  // The window is placed 20 pixels below the pointer and pulled left to stay inside the screen's
  // available area. It goes above the pointer, with a 4-pixel gap, when it would run past the
  // bottom.
  QPoint at = GlobalPosition + QPoint(0, 20);
  if (const QScreen* screen = QApplication::screenAt(GlobalPosition)) {
    const QRect area = screen->availableGeometry();
    at.setX(std::min(at.x(), area.right() - window->width()));
    if (at.y() + window->height() > area.bottom()) at.setY(GlobalPosition.y() - window->height() - 4);
  }
  window->move(at);
  window->show();
  FWindow = window;
}

void TdxBarScreenTipRepository::HideTip() {
  if (FWindow) FWindow->close();
  FWindow = nullptr;
}

QWidget* TdxBarScreenTipRepository::TipWindow() const { return FWindow; }

bool TdxBarScreenTipRepository::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::ToolTip:
      if (TdxBarScreenTip* tip = TipOf(qobject_cast<QWidget*>(Watched))) {
        ShowTip(tip, static_cast<QHelpEvent*>(Event)->globalPos());
        // Consuming the event keeps Qt's standard tooltip from showing as well.
        return true;
      }
      break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::Hide:
      // Only events on widgets that have a tip close the window. Events on the tip window itself
      // are ignored.
      if (FWindow && Watched != FWindow && TipOf(qobject_cast<QWidget*>(Watched))) HideTip();
      break;
    default:
      break;
  }
  return QObject::eventFilter(Watched, Event);
}
