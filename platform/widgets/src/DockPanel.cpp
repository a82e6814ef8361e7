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
  // shown again when it is (or when the pane floats). A closed pane keeps
  // its content as it was; its next show tells again where it stands.
  QWidget* content = widget();
  if (!content || isHidden()) return;
  if (content->isHidden() == !Visible) return;
  content->setVisible(Visible);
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
