#include "widgets/DockPanel.h"

#include <QCloseEvent>

TDockPanel::TDockPanel(const QString& Name, const QString& Text, QWidget* Parent) : QDockWidget(Text, Parent) {
  setObjectName(Name);
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  connect(this, &QDockWidget::topLevelChanged, this, [this] { emit StateChanged(this); });
  connect(this, &QDockWidget::visibilityChanged, this, [this] { emit StateChanged(this); });
}

void TDockPanel::Wrap(QWidget* Source) {
  Source->setParent(this);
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
