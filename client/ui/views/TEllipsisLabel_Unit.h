// A one-line label that, when it gets less room than its text, ends in an
// ellipsis rather than in a cut word; its text stays whole.
#pragma once

#include <QLabel>
#include <QPainter>
#include <QStyle>

class TEllipsisLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect room = contentsRect();
    style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(),
                          fontMetrics().elidedText(text(), Qt::ElideRight, room.width()), foregroundRole());
  }
};
