/*
 * Lays out the header's labels by hand at fixed offsets inside a background panel. After each
 * resize or message it recomputes the header's fixed height from the wrapped description. The
 * constructor subscribes it to skin changes, which recolour the panel, and the destructor
 * unsubscribes it.
 */
#include "TDialogDecorator_Frame.h"

#include <QLabel>
#include <QVBoxLayout>

#include "GraphicUtils_Unit.h"
#include "SkinUtils_Unit.h"
#include "TSkinManager_Unit.h"

namespace {

// The designed height, also the floor that UpdateHeight never goes below.
constexpr int DesignedHeight = 66;
constexpr int LogoWidth = 52;
constexpr int LogoRightMargin = 4;
constexpr int BevelHeight = 3;
constexpr int StateLeft = 6;
constexpr int StateTop = 21;
constexpr int StateSize = 16;
constexpr int DescriptionTop = 19;

}  // namespace

TDialogDecorator::TDialogDecorator(QWidget* Parent) : TAbstractDialogDecorator(Parent) {
  setObjectName("DialogDecorator");
  resize(420, 64);

  DialogDeoratorTopPanel = new QWidget(this);
  DialogDeoratorTopPanel->setObjectName("DialogDeoratorTopPanel");
  DialogDeoratorTopPanel->setAutoFillBackground(true);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(DialogDeoratorTopPanel);

  imgLogo = new QLabel(DialogDeoratorTopPanel);
  imgLogo->setObjectName("imgLogo");
  imgLogo->setAlignment(Qt::AlignCenter);
  imgState = new QLabel(DialogDeoratorTopPanel);
  imgState->setObjectName("imgState");
  imgState->setGeometry(StateLeft, StateTop, StateSize, StateSize);
  bvlBottom = new QFrame(DialogDeoratorTopPanel);
  bvlBottom->setObjectName("bvlBottom");
  bvlBottom->setFrameShape(QFrame::HLine);
  bvlBottom->setFrameShadow(QFrame::Sunken);
  lblDescription = new QLabel(DialogDeoratorTopPanel);
  lblDescription->setObjectName("lblDescription");
  lblDescription->setWordWrap(true);
  lblDescription->setTextFormat(Qt::PlainText);
  lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblDescription->setFont(QFont("Tahoma", 8));
  lblTitle = new QLabel(DialogDeoratorTopPanel);
  lblTitle->setObjectName("lblTitle");
  lblTitle->setTextFormat(Qt::PlainText);
  QFont TitleFont("Tahoma", 9);
  TitleFont.setBold(true);
  lblTitle->setFont(TitleFont);

  setMinimumHeight(DesignedHeight);
  resize(width(), DesignedHeight);
  // Placement comes first because UpdateHeight measures the text at the description label's width.
  PlaceControls();
  UpdateHeight();
  // Without a skin manager the panel is coloured once, here, with an empty skin name.
  if (TSkinManager* Skins = SkinManager())
    Skins->AddListener(this);
  else
    SkinChanged(QString());
}

TDialogDecorator::~TDialogDecorator() {
  if (TSkinManager* Skins = SkinManager()) Skins->RemoveListener(this);
}

void TDialogDecorator::SkinChanged(const QString&) {
  ApplyContentColors(DialogDeoratorTopPanel);
}

void TDialogDecorator::PlaceControls() {
  int Width = width();
  int Height = height();
  bvlBottom->setGeometry(0, Height - BevelHeight, Width, BevelHeight);
  // At a width of 420 the logo starts at 420 - 4 - 52 = 364. The description starts at 6 + 16 + 6
  // = 28 and is 336 wide. The title starts at 6 and is 358 wide and 16 high.
  int LogoLeft = Width - LogoRightMargin - LogoWidth;
  imgLogo->setGeometry(LogoLeft, 0, LogoWidth, Height - BevelHeight);
  int DescriptionLeft = StateLeft + StateSize + 6;
  lblTitle->setGeometry(StateLeft, 3, LogoLeft - StateLeft, DescriptionTop - 3);
  lblDescription->setGeometry(DescriptionLeft, DescriptionTop, LogoLeft - DescriptionLeft, Height - DescriptionTop);
}

void TDialogDecorator::SetLogo(const QString& ResName) { LoadImageFromResource(imgLogo, ResName); }

void TDialogDecorator::UpdateHeight() {
  QRect Text = CalcTextRect(lblDescription->font(), lblDescription->width(), lblDescription->text());
  // For text 60 pixels high at y 19 this gives 60 + 19 + 8 = 87, more than 66, so the header
  // becomes 87 high.
  int Needed = Text.height() + lblDescription->y() + 8;
  // A fixed height sets both the minimum and the maximum, so the dialog's layout cannot stretch
  // the header past what its text needs.
  setFixedHeight(Needed > DesignedHeight ? Needed : DesignedHeight);
}

void TDialogDecorator::ShowMessage(const QString& Text, TDecoratorMessageKind Kind) {
  TAbstractDialogDecorator::ShowMessage(Text, Kind);
  // A message can wrap to more lines than the description, so the height follows each message.
  UpdateHeight();
}

void TDialogDecorator::resizeEvent(QResizeEvent* Event) {
  TAbstractDialogDecorator::resizeEvent(Event);
  PlaceControls();
  UpdateHeight();
}
