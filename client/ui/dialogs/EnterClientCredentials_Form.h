// The dialog the client shows when the control server asks for the
// credentials of a network entry it cannot reach.
#pragma once

#include "EnterCredentialsEx_Form.h"

class TEnterClientCredentialsForm : public TEnterCredentialsFormEx {
  Q_OBJECT

 public:
  using TEnterCredentialsFormEx::TEnterCredentialsFormEx;

  // Asks modally. On OK the edited user name, the password and the box's
  // state come back and the answer is true; on Cancel nothing changes.
  static bool AskCredentials(const QString& TargetName, QString& UserName, QString& Password,
                             bool& SaveCredentials);
};
