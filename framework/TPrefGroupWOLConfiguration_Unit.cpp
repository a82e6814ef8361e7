#include "TPrefGroupWOLConfiguration_Unit.h"

TPrefGroupWOLConfiguration::TPrefGroupWOLConfiguration() {
  AddIntegerParameter(QStringLiteral("UDPPort"), 9);
  AddBooleanParameter(QStringLiteral("UseSubnetBroadcast"), true);
  AddBooleanParameter(QStringLiteral("UseUnicast"), true);
  AddBooleanParameter(QStringLiteral("UseDirectedBroadcast"), true);
  AddStringParameter(QStringLiteral("DirectedBroadcastMask"), QStringLiteral("255.255.255.0"));
  AddBooleanParameter(QStringLiteral("UseInternetBroadcast"), false);
  AddStringParameter(QStringLiteral("InternetBroadcastIP"), QStringLiteral("0.0.0.0"));
  AddStringParameter(QStringLiteral("InternetBroadcastMask"), QStringLiteral("255.255.255.255"));
}
