/*
 * Builds the live update's welcome page on the inherited start-page layout. The constructor
 * inserts a bold product label, a view for the update's change text and a tinted elevation strip
 * into the inherited client layout. InitPage fills the texts and decides once whether the strip or
 * the Next hint shows, and CanGoNext follows that choice. Activate loads the updater's text from
 * the shared Data, BeforeNext calls CheckForUpdate, and cancelling aborts the updater.
 */
#include "WizStartPageUpdate_Frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "AppVersionUtils_Unit.h"
#include "GraphicUtils_Unit.h"
#include "TApplicationUpdater_Unit.h"
#include "TUpdateWizards_Unit.h"

TWizStartPageUpdateFrame::TWizStartPageUpdateFrame(IWizardForm* Wizard, TUpdateWizardData* Data)
    : TWizStartPageFrame(Wizard), Data(Data) {
  setObjectName(QStringLiteral("WizStartPageUpdate"));
  lbProduct = new QLabel(pnlClient);
  lbProduct->setObjectName(QStringLiteral("lbProduct"));
  lbProduct->setTextFormat(Qt::PlainText);
  lbProduct->setWordWrap(true);
  QFont bold = lbProduct->font();
  bold.setBold(true);
  lbProduct->setFont(bold);
  reUpdateInfo = CreateUpdateInfoView(pnlClient);
  pnlElevationRequired = new QFrame(pnlClient);
  pnlElevationRequired->setObjectName(QStringLiteral("pnlElevationRequired"));
  pnlElevationRequired->setAutoFillBackground(true);
  QPalette tint = pnlElevationRequired->palette();
  tint.setColor(QPalette::Window, QColor(0xFF, 0xF4, 0xCE));
  pnlElevationRequired->setPalette(tint);
  imgShield = new QLabel(pnlElevationRequired);
  imgShield->setObjectName(QStringLiteral("imgShield"));
  imgShield->setFixedSize(16, 16);
  lblElevationRequired = new QLabel(pnlElevationRequired);
  lblElevationRequired->setObjectName(QStringLiteral("lblElevationRequired"));
  lblElevationRequired->setTextFormat(Qt::PlainText);
  lblElevationRequired->setWordWrap(true);
  auto* strip = new QHBoxLayout(pnlElevationRequired);
  strip->setContentsMargins(6, 6, 6, 6);
  strip->addWidget(imgShield, 0, Qt::AlignTop);
  strip->addWidget(lblElevationRequired, 1);

  // The inherited panel's layout must be a QVBoxLayout, which the static_cast does not check.
  auto* layout = static_cast<QVBoxLayout*>(pnlClient->layout());
  // Index 1 places the product name right after the first widget of the inherited layout.
  layout->insertWidget(1, lbProduct);
  layout->setStretchFactor(lbDescription, 0);
  // The description gives up its stretch to the change text, so the change text absorbs any extra
  // height.
  layout->insertWidget(layout->indexOf(lbDescription) + 1, reUpdateInfo, 1);
  // Inserted just before lbNext, so the strip sits where the hint would otherwise be.
  layout->insertWidget(layout->indexOf(lbNext), pnlElevationRequired);
  lbNext->setText(QStringLiteral("To perform update press 'Next'."));
}

void TWizStartPageUpdateFrame::InitPage() {
  TWizStartPageFrame::InitPage();
  lbTitle->setText(QStringLiteral("Welcome to %1 Update Wizard").arg(QStringLiteral("Quorlin")));
  lbProduct->setText(
      QStringLiteral("%1 %2").arg(QStringLiteral("Quorlin Dusklane"), FormatFileVersion(QStringLiteral("%d.%d.%d.%d"))));
  lbDescription->setText(QStringLiteral("Product update is available and contains the following changes:"));
  lblElevationRequired->setText(
      QStringLiteral("The application update will not be performed due to lack of privileges. To perform update run "
                     "the application 'as an Administrator' in elevated privilege mode."));
  LoadImageFromResource(imgWizard, QStringLiteral("BASEAPP_WorldRefresh_96"));
  // Decided once per InitPage. Only one of the strip and the hint is visible at a time.
  const bool elevation = IsElevationRequired();
  if (elevation) SetShieldImage(imgShield);
  pnlElevationRequired->setHidden(!elevation);
  // Hiding lbNext is also what disables Next, since CanGoNext only checks whether it is hidden.
  lbNext->setHidden(elevation);
}

void TWizStartPageUpdateFrame::Activate() {
  TWizStartPageFrame::Activate();
  SetUpdateInfoText(reUpdateInfo, Data->Updater->LastUpgradeText);
}

bool TWizStartPageUpdateFrame::CanGoNext() { return !lbNext->isHidden(); }

void TWizStartPageUpdateFrame::BeforeNext() { Data->Updater->CheckForUpdate(true); }

void TWizStartPageUpdateFrame::WizardCancelled() { Data->Updater->Abort(true); }
