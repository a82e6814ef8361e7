// A decorated dialog that asks for a user name and a password. OK stays
// disabled while the user name is blank; the password may be empty.
#pragma once

#include "TBaseDecoratedDialog_Form.h"

class QLabel;
class QLineEdit;
class QGridLayout;

class TEnterCredentialsForm : public TBaseDecoratedDialogForm {
  Q_OBJECT

 public:
  // TargetName: what the credentials are for; may be empty.
  TEnterCredentialsForm(QWidget* Owner, const QString& TargetName, const QString& UserName);

  QString TargetName;
  QString UserName;

  QLabel* lblUserName;
  QLineEdit* edUserName;
  QLabel* lblPassword;
  QLineEdit* edPassword;

 protected:
  void GetDialogDescription(QString& Text) override;
  void GetDialogTitle(QString& Text) override;
  void GetDialogLogo(QString& ResName) override;
  QLineEdit* OpeningField() override { return edUserName; }

  QGridLayout* ClientLayout;
};
