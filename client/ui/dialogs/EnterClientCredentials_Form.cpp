/*
 * Asks, over the main window, for the credentials of an entry the server cannot reach; the name,
 * password and remember box come back only on OK.
 */
#include "EnterClientCredentials_Form.h"

#include <QCheckBox>
#include <QLineEdit>

#include "WindowUtils_Unit.h"

bool TEnterClientCredentialsForm::AskCredentials(const QString& TargetName, QString& UserName, QString& Password,
                                                 bool& SaveCredentials) {
  TEnterClientCredentialsForm Form(GetMainForm(), TargetName, UserName);
  if (Form.exec() != mrOk) return false;
  UserName = Form.edUserName->text();
  Password = Form.edPassword->text();
  SaveCredentials = Form.cbSavePassword->isChecked();
  return true;
}
