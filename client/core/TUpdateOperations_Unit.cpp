/*
 * Builds the two composite popup commands around an update. The finishing operation chains an
 * optional disconnect, a server stop and an application restart. The after-upgrade operation runs
 * a server start and, when that start did not succeed, shows one error box built from its result
 * message.
 */
#include "TUpdateOperations_Unit.h"

#include "MessageBox_Form.h"
#include "ServerControlCommands_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TServerDisconnectCommand_Unit.h"

TFinishUpdateOperation::TFinishUpdateOperation() : TCompositePopupProgressCommand(QStringLiteral("Update Application")) {
  TDusklaneApplication* app = DusklaneApplication();
  // The disconnect is added only when a connected controller exists at construction time.
  if (app && app->Controller && app->Controller->IsConnected())
    AddCommand(new TServerDisconnectCommand, rcAfterSuccess);
  AddCommand(new TServerStopCommand, rcAfterSuccess);
  AddCommand(new TRestartApplicationCommand, rcAfterSuccess);
}

TStartServiceAfterUpgade::TStartServiceAfterUpgade()
    : TCompositePopupProgressCommand(QStringLiteral("Start Control Server After Update")) {
  AddCommand(new TServerStartCommand, rcAfterSuccess);
}

void TStartServiceAfterUpgade::BeforeFinish() {
  TCompositePopupProgressCommand::BeforeFinish();
  TCMDResult* result = GetResult();
  if (!result || result->GetCode() == crcSuccess) return;
  QString reason = result->Message;
  while (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
  const QString lead = QStringLiteral("The %1 server could not be started.").arg(QStringLiteral("Dusklane"));
  // The start command's own message may begin with the same sentence: it is
  // said once.
  if (reason.startsWith(lead)) reason = reason.mid(lead.size()).trimmed();
  const QString message = reason.isEmpty() ? lead : QStringLiteral("%1 %2.").arg(lead, reason);
  const QString caption = Name;
  // The box is shown through Synchronize, with the message and caption captured by reference.
  Synchronize(
      [&](void*) -> DWORD {
        TMessageBoxForm::ShowMessageBox(message, caption, 1, {mbOK}, QStringLiteral("SHUTDOWNAPP_ServiceStart_32"));
        return 0;
      },
      nullptr);
}
