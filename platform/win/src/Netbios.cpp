/*
 * Handles three NetBIOS commands over the machine's configured adapters, each one a LANA numbered
 * from 0. NCBENUM lists the LANAs, and NCBRESET only checks the LANA number. NCBASTAT looks the
 * call name up in the hosts file and asks that machine's host for its adapter address. Done stores
 * each result in both ncb_retcode and ncb_cmd_cplt.
 */
#include "win/Netbios.h"

#include <cstring>
#include <string>

#include "win/HostWire.h"
#include "win/Machine.h"

namespace {

UCHAR Done(NCB* ncb, UCHAR code) {
  ncb->ncb_retcode = code;
  ncb->ncb_cmd_cplt = code;
  return code;
}

std::size_t LanaCount() { return LoadMachineConfig().adapters.size(); }

UCHAR AdapterStatus(NCB* ncb) {
  if (ncb->ncb_lana_num >= LanaCount()) return NRC_BRIDGE;
  if (!ncb->ncb_buffer || ncb->ncb_length < 6) return NRC_BUFLEN;
  // Call names are fixed-width fields. Trailing spaces and everything from a NUL on are dropped,
  // so an all-space name becomes empty (npos + 1 is 0) and times out.
  std::string name(reinterpret_cast<const char*>(ncb->ncb_callname), NCBNAMSZ);
  name.erase(name.find_last_not_of(' ') + 1);
  std::size_t nul = name.find('\0');
  if (nul != std::string::npos) name.erase(nul);
  std::uint32_t address = 0;
  if (name.empty() || !hostwire::LookupHostsFile(name, address)) return NRC_CMDTMO;
  std::string answer;
  DWORD code = hostwire::AskWithoutLogon(address, hostwire::Writer(hostwire::Op::AdapterStatus), answer);
  // Code 67, the host's bad-net-name answer, is reported the same as an unknown name.
  if (code == 67) return NRC_CMDTMO;
  if (code != NRC_GOODRET) return code <= 0xFF ? static_cast<UCHAR>(code) : NRC_SYSTEM;
  hostwire::Reader in(answer);
  std::string mac = in.Bytes();
  if (!in.ok() || mac.size() != 6) return NRC_SYSTEM;
  ADAPTER_STATUS status{};
  std::memcpy(status.adapter_address, mac.data(), 6);
  // Only the first ncb_length bytes of the status are copied, with just the 6-byte address filled
  // in. ncb_length reports the number of bytes copied.
  std::size_t size = std::min<std::size_t>(ncb->ncb_length, sizeof status);
  std::memcpy(ncb->ncb_buffer, &status, size);
  ncb->ncb_length = static_cast<WORD>(size);
  return NRC_GOODRET;
}

}  // namespace

UCHAR Netbios(NCB* ncb) {
  if (!ncb) return NRC_SYSTEM;
  switch (ncb->ncb_command) {
    case NCBENUM: {
      if (!ncb->ncb_buffer || ncb->ncb_length < sizeof(LANA_ENUM)) return Done(ncb, NRC_BUFLEN);
      LANA_ENUM lanas{};
      std::size_t count = std::min<std::size_t>(LanaCount(), MAX_LANA);
      lanas.length = static_cast<UCHAR>(count);
      for (std::size_t i = 0; i < count; ++i) lanas.lana[i] = static_cast<UCHAR>(i);
      std::memcpy(ncb->ncb_buffer, &lanas, sizeof lanas);
      return Done(ncb, NRC_GOODRET);
    }
    case NCBRESET:
      return Done(ncb, ncb->ncb_lana_num < LanaCount() ? NRC_GOODRET : NRC_BRIDGE);
    case NCBASTAT:
      return Done(ncb, AdapterStatus(ncb));
    default:
      return Done(ncb, NRC_ILLCMD);
  }
}
