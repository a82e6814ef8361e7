#include "widgets/DockPanel.h"

#include <QCloseEvent>

TDockPanel::TDockPanel(const QString& Name, const QString& Text, QWidget* Parent) : QDockWidget(Text, Parent) {
  setObjectName(Name);
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  connect(this, &QDockWidget::topLevelChanged, this, [this] { emit StateChanged(this); });
  connect(this, &QDockWidget::visibilityChanged, this, [this](bool Visible) {
    ShowContent(Visible);
    emit StateChanged(this);
  });
}

void TDockPanel::ShowContent(bool Visible) {
  // A pane behind another pane's tab is moved out of the window but stays
  // shown, and so did its controls: Tab and Shift+Tab stopped on them
  // unseen. Its content is hidden while its tab is not the current one and
  // shown again when it is (or when the pane floats).
  //
  // Qt tells "not visible" for more than a tab going behind: every pane of
  // a window that is minimized or hidden (to the tray) hears it too. Those
  // leave the content as it is: hidden then, a content holding the focus
  // gave it away (to the next control, or to none), and the window came
  // back without the focus where the person left it. So "not visible"
  // hides the content only of a pane that stands where the dock layout puts
  // the panes behind a tab, out of its parent above and left of it (as Qt
  // itself tells a pane's visibility when it shows it). Each path:
  // - the tab goes behind another (by a click, a command, a layout, also
  //   while the window is minimized or hidden): the content is hidden, at
  //   once or at the window's next show, where Qt tells each pane where it
  //   stands; a focus inside goes on to the next control, as before;
  // - the window is minimized, hidden to the tray, restored or shown: the
  //   panes in sight keep their content and the window its focus; those
  //   behind a tab keep theirs hidden;
  // - a pane closed (or hidden by a command) keeps its content as it was;
  //   its next show tells again where it stands;
  // - a floating pane is a window of its own: its minimize or hide is the
  //   window's, and it shows its content when it floats; in a floating
  //   group of tabs, a tab going behind is as in the window.
  QWidget* content = widget();
  if (!content || isHidden()) return;
  if (!Visible && !IsBehindTab()) return;
  if (content->isHidden() == !Visible) return;
  content->setVisible(Visible);
}

bool TDockPanel::IsBehindTab() const {
  if (isWindow()) return false;
  const QRect place = geometry();
  return place.right() < 0 || place.bottom() < 0;
}

void TDockPanel::Wrap(QWidget* Source) {
  Source->setParent(this);
  // Hidden behind another pane's tab (ShowContent), the panel keeps the
  // room it asks for, so that the docks keep their sizes.
  QSizePolicy policy = Source->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  Source->setSizePolicy(policy);
  setWidget(Source);
}

void TDockPanel::SetCaptionVisible(bool Visible) {
  FCaptionVisible = Visible;
  QWidget* old = titleBarWidget();
  if (Visible) {
    setTitleBarWidget(nullptr);
  } else {
    auto* none = new QWidget(this);
    none->setObjectName(QStringLiteral("NoCaption"));
    setTitleBarWidget(none);
  }
  delete old;
}

TDockingState TDockPanel::DockingState() const {
  if (isHidden()) return TDockingState::Hidden;
  return isFloating() ? TDockingState::Floating : TDockingState::Docked;
}

void TDockPanel::ShowAndActivate() {
  show();
  raise();
  if (isFloating()) activateWindow();
  if (widget()) widget()->setFocus(Qt::OtherFocusReason);
}

void TDockPanel::closeEvent(QCloseEvent* Event) {
  QDockWidget::closeEvent(Event);
  if (Event->isAccepted()) emit Closed(this);
}
