// The credentials dialog with "Remember my credentials". Each dialog class
// remembers the box's state at its last close, OK or Cancel, under
// "Dialogs\<class name>" in the application's settings.
#pragma once

#include "EnterCredentials_Form.h"

class QCheckBox;

class TEnterCredentialsFormEx : public TEnterCredentialsForm {
  Q_OBJECT

 public:
  TEnterCredentialsFormEx(QWidget* Owner, const QString& TargetName, const QString& UserName);
  ~TEnterCredentialsFormEx() override;

  QCheckBox* cbSavePassword;

 protected:
  bool event(QEvent* Event) override;

 private:
  // Reads the stored state once the dialog is complete, so that the key
  // carries the class of the dialog actually made.
  void LoadSaveCredentials();

  QString FSettingsKey;
};
