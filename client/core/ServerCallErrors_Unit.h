// How a failed call to the control server is reported: a code inside the
// range the interface facility leaves to servers (0x80040200-0x8004FFFF,
// the client's own "not connected" 0x8004A001 among them) is a server
// error; any other code (RPC and transport failures, E_FAIL and the like)
// means the connection is lost. An exception without a code is a server
// error with its plain message.
#pragma once

#include <QString>

#include <exception>
#include <optional>

#include "com/ComTypes.h"

class TBaseLogManager;
class TCOMOstrik;

bool IsServerErrorCode(HRESULT Code);

// Logs the failure of Operation as an error entry under "Server Error" or
// "Connection Lost"; for a lost connection the controller then drops it
// (which offers the reconnection after a working connection). Connection:
// the identity of the connection the call was made on (the controller's
// GetConnectionIdentity when its interface was taken); a connection that
// has ended since is not dropped again, and the one open now stays. Without
// it the failure counts against the open connection. Any thread.
void ReportServerCallError(const QString& Operation, std::exception_ptr Failure, TBaseLogManager* Log,
                           TCOMOstrik* Controller, std::optional<quint64> Connection = std::nullopt);
