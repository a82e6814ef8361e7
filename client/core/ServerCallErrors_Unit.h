// How a failed call to the control server is reported: a code inside the
// range the interface facility leaves to servers (0x80040200-0x8004FFFF,
// the client's own "not connected" 0x8004A001 among them) is a server
// error; any other code (RPC and transport failures, E_FAIL and the like)
// means the connection is lost. An exception without a code is a server
// error with its plain message.
#pragma once

#include <QString>

#include <exception>

#include "com/ComTypes.h"

class TBaseLogManager;
class TCOMOstrik;

bool IsServerErrorCode(HRESULT Code);

// Logs the failure of Operation as an error entry under "Server Error" or
// "Connection Lost"; for a lost connection the controller then drops it
// (which offers the reconnection after a working connection). Any thread.
void ReportServerCallError(const QString& Operation, std::exception_ptr Failure, TBaseLogManager* Log,
                           TCOMOstrik* Controller);
