/*
 * Adds a remember box under the password and keeps its state in the settings. The state is read
 * when the dialog is first polished and written back when the dialog is destroyed, under a key
 * built from the dialog's own class.
 */
#include "EnterCredentialsEx_Form.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>

#include "TBaseApplication_Unit.h"

namespace {

const QString kSaveCredentialsValue = QStringLiteral("Save Credentials");

}  // namespace

TEnterCredentialsFormEx::TEnterCredentialsFormEx(QWidget* Owner, const QString& TargetName, const QString& UserName)
    : TEnterCredentialsForm(Owner, TargetName, UserName) {
  cbSavePassword = new QCheckBox(QStringLiteral("Remember my credentials"), pnlClient);
  cbSavePassword->setObjectName(QStringLiteral("cbSavePassword"));
  ClientLayout->addWidget(cbSavePassword, 2, 1);
  resize(451, 209);
}

TEnterCredentialsFormEx::~TEnterCredentialsFormEx() {
  // An empty key means the dialog was never polished, so there is nothing to write. Both OK and
  // Cancel reach this point.
  if (FSettingsKey.isEmpty()) return;
  TBaseApplication* App = Application();
  if (!App || !App->Settings) return;
  App->Settings->WriteBoolean(FSettingsKey, kSaveCredentialsValue, cbSavePassword->isChecked());
  if (App->RegistryManager) App->RegistryManager->Save();
}

bool TEnterCredentialsFormEx::event(QEvent* Event) {
  if (Event->type() == QEvent::Polish) LoadSaveCredentials();
  return TEnterCredentialsForm::event(Event);
}

void TEnterCredentialsFormEx::LoadSaveCredentials() {
  // This runs once. The key, set on the first pass, stops any later Polish from reading again and
  // overwriting what the user ticked.
  if (!FSettingsKey.isEmpty()) return;
  // The class is read after construction, so a TEnterProxyCredentialsForm gets
  // "Dialogs\TEnterProxyCredentialsForm", a key separate from the client dialog's.
  FSettingsKey = QStringLiteral("Dialogs\\") + QString::fromLatin1(metaObject()->className());
  bool Save = false;
  // Any answer but rrrRead leaves the box unticked.
  if (TBaseApplication* App = Application(); App && App->Settings &&
                                             App->Settings->ReadBoolean(FSettingsKey, kSaveCredentialsValue, Save) != rrrRead)
    Save = false;
  cbSavePassword->setChecked(Save);
}
