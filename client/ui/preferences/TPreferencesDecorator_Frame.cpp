/*
 * Builds the header above a preferences page as a vertical stack with no margins or spacing. The
 * stack holds a word-wrapped plain-text title in 24-pixel Tahoma, a sunken horizontal line and a
 * word-wrapped description. A 16-pixel state icon sits outside the layout. No layout moves that
 * icon, so ShowMessage and resizeEvent both end with PlaceStateImage, which pins it level with the
 * description's text top.
 */
#include "TPreferencesDecorator_Frame.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// The icon covers x from 6 to 22, so it fits inside the 24-pixel left margin the description gets
// while a message of some kind shows. With no kind, the margin falls back to 8.
constexpr int StateLeft = 6;
constexpr int StateSize = 16;
constexpr int PlainMargin = 8;
constexpr int MessageMargin = 24;

}  // namespace

TPreferencesDecorator::TPreferencesDecorator(QWidget* Parent) : TAbstractDialogDecorator(Parent) {
  setObjectName(QStringLiteral("Decorator"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  lbTitle = new QLabel(this);
  lbTitle->setObjectName(QStringLiteral("lbTitle"));
  lbTitle->setTextFormat(Qt::PlainText);
  lbTitle->setWordWrap(true);
  QFont titleFont(QStringLiteral("Tahoma"));
  titleFont.setPixelSize(24);
  lbTitle->setFont(titleFont);
  lbTitle->setContentsMargins(PlainMargin, 5, PlainMargin, 0);
  layout->addWidget(lbTitle);

  bvlHeader = new QFrame(this);
  bvlHeader->setObjectName(QStringLiteral("bvlHeader"));
  bvlHeader->setFrameShape(QFrame::HLine);
  bvlHeader->setFrameShadow(QFrame::Sunken);
  bvlHeader->setFixedHeight(6);
  auto* line = new QHBoxLayout;
  line->setContentsMargins(6, 0, 7, 0);
  line->addWidget(bvlHeader);
  layout->addLayout(line);

  lbDescription = new QLabel(this);
  lbDescription->setObjectName(QStringLiteral("lbDescription"));
  lbDescription->setTextFormat(Qt::PlainText);
  lbDescription->setWordWrap(true);
  lbDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lbDescription->setContentsMargins(PlainMargin, 4, PlainMargin, 4);
  layout->addWidget(lbDescription);

  imgState = new QLabel(this);
  imgState->setObjectName(QStringLiteral("imgState"));
  imgState->setFixedSize(StateSize, StateSize);
  imgState->raise();
}

void TPreferencesDecorator::ShowMessage(const QString& Text, TDecoratorMessageKind Kind) {
  const bool isDescription = Text == DefaultDescription();
  // The first text other than the description fixes the current height as the minimum, so a
  // shorter message cannot shrink the header. Later messages keep that minimum, and only the
  // default description resets it to zero, after the base has set the text.
  if (!isDescription && minimumHeight() == 0) setMinimumHeight(height());
  const QMargins margins = lbDescription->contentsMargins();
  lbDescription->setContentsMargins(Kind != dmkNone ? MessageMargin : PlainMargin, margins.top(), margins.right(),
                                    margins.bottom());
  TAbstractDialogDecorator::ShowMessage(Text, Kind);
  if (isDescription) setMinimumHeight(0);
  PlaceStateImage();
}

void TPreferencesDecorator::resizeEvent(QResizeEvent* Event) {
  TAbstractDialogDecorator::resizeEvent(Event);
  PlaceStateImage();
}

void TPreferencesDecorator::PlaceStateImage() {
  imgState->move(StateLeft, lbDescription->geometry().top() + lbDescription->contentsMargins().top());
}
