/*
 * Sends Wake-on-LAN magic packets to one machine. DoExecute first checks that the machine is
 * present, that it has a stored MAC and that at least one method is selected. It then sends one
 * packet per selected method through SendPacket, which counts each successful send in SentCount.
 * The result code compares SentCount with the MethodCount set in the constructor, and the message
 * gathers one "method: outcome;" part per method.
 */
#include "TSendWOLAction_Unit.h"

#include "IPUtils_Unit.h"
#include "MACAddressUtils_Unit.h"
#include "ShutdownConstants_Unit.h"
#include "StringUtils_Unit.h"

TSendWOLAction::TSendWOLAction(TSendWOLActionParams* Params, IRemoteMachine* Machine)
    : TBaseAction(QString::fromStdU16String(ActionTypeNames[atWakeOnLAN]), Params), Machine(Machine) {
  SetLogSuccess(true);
  // For example, with subnet broadcast and unicast on, MethodCount is 2.
  MethodCount = (Params->UseSubnetBroadcast ? 1 : 0) + (Params->UseUnicast ? 1 : 0) +
                (Params->UseDirectedBroadcast ? 1 : 0) + (Params->UseInternetBroadcast ? 1 : 0);
}

DWORD TSendWOLAction::SendPacket(DWORD Address) {
  auto* mac = dynamic_cast<IMachineMACAddress*>(Machine);
  DWORD error = SendMagicPacket(mac ? mac->GetMACAddress() : QString(), Address,
                                static_cast<WORD>(WOLParams()->UDPPort));
  // Only successful sends are counted, and the result code depends on this count.
  if (error == 0) ++SentCount;
  return error;
}

TCMDResult* TSendWOLAction::DoExecute() {
  // An unreachable machine ends the action before any packet is sent.
  if (DWORD error = Machine->CheckPresent())
    return CreateCmdResultSysError(
        crcError, QStringLiteral("The '%1' Machine could not be reached.").arg(Machine->GetDisplayName()), error);
  auto* mac = dynamic_cast<IMachineMACAddress*>(Machine);
  // Without an interface or an address this fails and names the retrieval action to run first.
  if (!mac || mac->GetMACAddress().isEmpty())
    return CreateCmdResult(
        crcError, QStringLiteral("Cannot perform Wake On LAN take over '%1' Machine, because its MAC address is not "
                                 "available. Perform 'Retrieve MAC Address' to retrieve the MAC address first.")
                      .arg(Machine->GetDisplayName()));
  if (MethodCount == 0)
    return CreateCmdResult(
        crcError,
        QStringLiteral("Wake On LAN operation cannot be performed, because none of broadcast address forming methods "
                       "is selected. To use Wake On LAN functionality select at least one methods of forming broadcast "
                       "address on 'Wake On LAN' preference page."));
  const TSendWOLActionParams& params = *WOLParams();
  QString text;
  auto part = [&text](const QString& Part) { text += QStringLiteral(" ") + Part; };
  auto outcome = [](const QString& Method, DWORD Error) {
    return Error == 0 ? QStringLiteral("%1: succeeded;").arg(Method)
                      : QStringLiteral("%1: failed (%2);").arg(Method).arg(Error);
  };

  if (params.UseSubnetBroadcast) part(outcome(QStringLiteral("Local subnet broadcast"), SendPacket(0xFFFFFFFFu)));
  if (params.UseUnicast || params.UseDirectedBroadcast) {
    // A failed resolve writes one shared failure part for both methods; both still count in
    // MethodCount.
    if (DWORD e = Machine->ResolveIPAddress()) {
      text += QStringLiteral(" Unicast, Directed broadcast: failed (%1);")
                  .arg(FormatSysError(QStringLiteral("Can't resolve machine IP Address."), e));
    } else {
      const DWORD address = static_cast<DWORD>(Machine->GetIPAddress());
      if (params.UseUnicast)
        part(outcome(QStringLiteral("Unicast (%1)").arg(IPToStr(address)), SendPacket(address)));
      if (params.UseDirectedBroadcast) {
        DWORD mask = 0;
        // A mask that does not parse is reported as invalid, and no packet is sent.
        if (StrToIP(params.DirectedBroadcastMask, mask)) {
          const DWORD broadcast = GetBroadcastAddress(address, mask);
          part(outcome(QStringLiteral("Directed broadcast (%1)").arg(IPToStr(broadcast)), SendPacket(broadcast)));
        } else {
          part(QStringLiteral("Directed broadcast: failed (IP address is invalid);"));
        }
      }
    }
  }
  if (params.UseInternetBroadcast) {
    DWORD address = 0, mask = 0;
    if (StrToIP(params.InternetBroadcastIP, address) && StrToIP(params.InternetBroadcastMask, mask)) {
      const DWORD broadcast = GetBroadcastAddress(address, mask);
      part(outcome(QStringLiteral("Internet broadcast (%1)").arg(IPToStr(broadcast)), SendPacket(broadcast)));
    } else {
      part(QStringLiteral("Internet broadcast: failed (IP address is invalid);"));
    }
  }
  // With 3 methods and 2 packets sent, the result is a warning; with 0 it is an error; with 3 it
  // is success. If only unicast and directed broadcast are on and the resolve fails, SentCount is
  // 0, so the result is an error.
  const TCmdResultCode code = SentCount < 1 ? crcError : SentCount != MethodCount ? crcWarning : crcSuccess;
  return CreateCmdResult(code, QStringLiteral("Broadcast results: %1").arg(text));
}
