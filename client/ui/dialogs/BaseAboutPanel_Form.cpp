/*
 * Gives About-box panels a Clicked signal. It fires on a left-button release on the panel itself
 * or on any child passed to ForwardClicks, whose events the panel filters.
 */
#include "BaseAboutPanel_Form.h"

#include <QMouseEvent>

TBaseAboutPanel::TBaseAboutPanel(QWidget* Parent) : QFrame(Parent) {
  setObjectName(QStringLiteral("TBaseAboutPanel"));
  setFrameShape(QFrame::NoFrame);
  setAutoFillBackground(false);
}

bool TBaseAboutPanel::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
    emit Clicked();
    // The release is swallowed, so the child itself never acts on it.
    return true;
  }
  return QFrame::eventFilter(Watched, Event);
}

void TBaseAboutPanel::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton) emit Clicked();
}

void TBaseAboutPanel::ForwardClicks(QWidget* Child) { Child->installEventFilter(this); }
