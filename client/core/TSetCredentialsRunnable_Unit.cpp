/*
 * Holds a node id, a user name, a password flag and a password, and on execution passes them to
 * the server's operations manager through CMD_SetCredentials.
 */
#include "TSetCredentialsRunnable_Unit.h"

#include "com/ComErrors.h"

TSetCredentialsRunnable::TSetCredentialsRunnable(int NodeID, const QString& UserName, bool UpdatePassword,
                                                 const QString& Password)
    : NodeID(NodeID), UserName(UserName), UpdatePassword(UpdatePassword), FPassword(Password) {}

void TSetCredentialsRunnable::DoExecute() {
  ComPtr<ISrvOperationsManager> operations;
  SafeCallCheck(Server->GetOperationsManager(&operations));
  // Without UpdatePassword, the flag goes as 0 and an empty string takes the password's place.
  SafeCallCheck(operations->CMD_SetCredentials(NodeID, UserName, UpdatePassword ? 1 : 0,
                                               UpdatePassword ? FPassword : QString()));
}
