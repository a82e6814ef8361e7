/*
 * Registers the ping switch, on by default, and its timeout of 1500.
 */
#include "TPrefGroupRemoteConnection_Unit.h"

TPrefGroupRemoteConnection::TPrefGroupRemoteConnection() {
  AddBooleanParameter(QStringLiteral("EnablePing"), true);
  AddIntegerParameter(QStringLiteral("PingTimeout"), 1500);
}
