/*
 * Lays the page out as a picture strip of fixed width, a sunken vertical line and a client panel
 * that takes the remaining width. One grid cell of the strip holds both the scaled background and
 * the wizard picture, which sits on top of it at the bottom centre. The client panel stacks title,
 * description and hint. InitPage fills in the background picture and the panel's colours after
 * construction.
 */
#include "WizStartPage_Frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "GraphicUtils_Unit.h"
#include "SkinUtils_Unit.h"
#include "widgets/SkinData.h"

namespace {

constexpr int kStripWidth = 185;
constexpr int kWizardPicture = 96;

}  // namespace

TWizStartPageFrame::TWizStartPageFrame(IWizardForm* Wizard, QWidget* Parent) : TWizBaseFrame(Wizard, Parent) {
  auto* strip = new QWidget(this);
  strip->setObjectName(QStringLiteral("pnlPicture"));
  strip->setFixedWidth(kStripWidth);
  imgBackground = new QLabel(strip);
  imgBackground->setObjectName(QStringLiteral("imgBackground"));
  // The background picture is stretched to the whole strip, whatever its own size.
  imgBackground->setScaledContents(true);
  imgWizard = new QLabel(strip);
  imgWizard->setObjectName(QStringLiteral("imgWizard"));
  imgWizard->setFixedSize(kWizardPicture, kWizardPicture);
  imgWizard->setAlignment(Qt::AlignCenter);
  auto* stripLayout = new QGridLayout(strip);
  stripLayout->setContentsMargins(0, 0, 0, 0);
  stripLayout->addWidget(imgBackground, 0, 0);
  // Added second to the same cell, the picture is drawn above the background.
  stripLayout->addWidget(imgWizard, 0, 0, Qt::AlignHCenter | Qt::AlignBottom);

  bvlLeft = new QFrame(this);
  bvlLeft->setObjectName(QStringLiteral("bvlLeft"));
  bvlLeft->setFrameShape(QFrame::VLine);
  bvlLeft->setFrameShadow(QFrame::Sunken);

  pnlClient = new QWidget(this);
  pnlClient->setObjectName(QStringLiteral("pnlClient"));
  // The panel paints its own palette background instead of showing its parent's, so the colour set
  // in InitPage appears.
  pnlClient->setAutoFillBackground(true);
  lbTitle = new QLabel(pnlClient);
  lbTitle->setObjectName(QStringLiteral("lbTitle"));
  lbTitle->setTextFormat(Qt::PlainText);
  lbTitle->setWordWrap(true);
  QFont titleFont(QStringLiteral("Tahoma"));
  // A size in pixels rather than points.
  titleFont.setPixelSize(24);
  lbTitle->setFont(titleFont);
  lbDescription = new QLabel(pnlClient);
  lbDescription->setObjectName(QStringLiteral("lbDescription"));
  lbDescription->setTextFormat(Qt::PlainText);
  lbDescription->setWordWrap(true);
  lbDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lbNext = new QLabel(pnlClient);
  lbNext->setObjectName(QStringLiteral("lbNext"));
  lbNext->setTextFormat(Qt::PlainText);
  lbNext->setWordWrap(true);
  auto* clientLayout = new QVBoxLayout(pnlClient);
  clientLayout->setContentsMargins(8, 8, 8, 8);
  clientLayout->setSpacing(12);
  clientLayout->addWidget(lbTitle);
  // The description takes the spare height, which keeps the hint at the bottom of the panel.
  clientLayout->addWidget(lbDescription, 1);
  clientLayout->addWidget(lbNext);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(strip);
  layout->addWidget(bvlLeft);
  layout->addWidget(pnlClient, 1);
}

void TWizStartPageFrame::InitPage() {
  // Runs when the controller adds the page, not in the constructor.
  LoadImageFromResource(imgBackground, QStringLiteral("BASEAPP_WizardBackground"));
  // The editors' background where the theme names one, else its content
  // colour (white but under the dark theme).
  ApplyContentColors(pnlClient,
                     TColorToQColor(GetSkinElementColor(QStringLiteral("Editors"), QStringLiteral("BackgroundColor"))));
}
