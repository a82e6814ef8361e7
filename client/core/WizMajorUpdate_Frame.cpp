/*
 * Presents the major-version announcement as a wizard page. The constructor builds a text view and
 * a check box in the client panel. InitPage fills the decorator's title, description and logo, and
 * Activate reloads the updater's upgrade text each time the page shows. Finishing stores a
 * preference from the box, and cancelling aborts the updater.
 */
#include "WizMajorUpdate_Frame.h"

#include <QCheckBox>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "TApplicationUpdater_Unit.h"
#include "TDialogDecorator_Frame.h"
#include "TPreferencesManager_Unit.h"
#include "TUpdateWizards_Unit.h"

TWizMajorUpdateFrame::TWizMajorUpdateFrame(IWizardForm* Wizard, TApplicationUpdater* Updater)
    : TWizBasePageFrame(Wizard), Updater(Updater) {
  setObjectName(QStringLiteral("WizMajorUpdate"));
  reUpdateInfo = CreateUpdateInfoView(pnClient);
  cbDoNotShowAgain = new QCheckBox(QStringLiteral("Do not show this dialog again"), pnClient);
  cbDoNotShowAgain->setObjectName(QStringLiteral("cbDoNotShowAgain"));
  auto* layout = new QVBoxLayout(pnClient);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(reUpdateInfo, 1);
  layout->addWidget(cbDoNotShowAgain);
}

void TWizMajorUpdateFrame::InitPage() {
  Decorator->SetTitle(QStringLiteral("Major Update is Available"));
  Decorator->SetDescription(
      QStringLiteral("New major version of the product is available for installation. Use the link below to download "
                     "installation from the website and launch it to evaluate the new version."));
  Decorator->SetLogo(QStringLiteral("BASEAPP_Update_48"));
}

QString TWizMajorUpdateFrame::ShownText(QString Text) {
  // Example: "#[#v#]#" becomes "{v}". The two markers never overlap, so the order of the two
  // replacements does not matter.
  Text.replace(QLatin1String("#[#"), QLatin1String("{"));
  Text.replace(QLatin1String("#]#"), QLatin1String("}"));
  return Text;
}

void TWizMajorUpdateFrame::Activate() {
  TWizBasePageFrame::Activate();
  // A null Updater shows an empty text rather than dereferencing it.
  SetUpdateInfoText(reUpdateInfo, ShownText(Updater ? Updater->LastUpgradeText : QString()));
}

void TWizMajorUpdateFrame::WizardFinished() {
  // Without a preferences manager the choice is dropped. A ticked box stores false under
  // "CheckForMajorUpdates".
  if (TPreferencesManager* preferences = TPreferencesManager::GetInstance())
    preferences->SetBooleanPreference(QStringLiteral("Application Update"), QStringLiteral("CheckForMajorUpdates"),
                                      !cbDoNotShowAgain->isChecked());
}

void TWizMajorUpdateFrame::WizardCancelled() {
  // Cancelling with no updater does nothing.
  if (Updater) Updater->Abort(true);
}
