#include "TServerLogManager_Unit.h"

#include "ServerConsts_Unit.h"
#include "ServerEventLog_Unit.h"

int TServerLogManager::Log(const QString& Operation, const QString& Message, TCmdResultCode Kind, int) {
  QString text;
  int kind;
  switch (Kind) {
    case crcWarning:
      text = QStringLiteral("Operation '%1' finished with warning. %2").arg(Operation, Message);
      kind = elkWarning;
      break;
    case crcError:
      text = QStringLiteral("Operation '%1' finished with error. %2").arg(Operation, Message);
      kind = elkError;
      break;
    case crcCanceled:
      text = QStringLiteral("Operation '%1' was canceled.").arg(Operation);
      kind = elkWarning;
      break;
    default:
      text = QStringLiteral("Operation '%1' finished with successfully. %2").arg(Operation, Message);
      kind = elkSuccess;
      break;
  }
  WriteEventLog(kServerEventSource, kind, text);
  return -1;
}

TServerLogManager* GetServerLogManager() { return dynamic_cast<TServerLogManager*>(LogManager()); }
