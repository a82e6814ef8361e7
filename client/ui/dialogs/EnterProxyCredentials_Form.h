// The credentials of the proxy server that the application updater goes
// through; it remembers its box apart from the server credentials dialog.
#pragma once

#include "EnterCredentialsEx_Form.h"

class TEnterProxyCredentialsForm : public TEnterCredentialsFormEx {
  Q_OBJECT

 public:
  using TEnterCredentialsFormEx::TEnterCredentialsFormEx;
};
