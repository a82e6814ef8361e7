/*
 * Answers domain membership and the SAM-compatible user name from the machine configuration.
 */
#include "win/MachineIdentity.h"

#include "win/KnownFolders.h"
#include "win/Machine.h"

bool IsComputerInDomain() { return LoadMachineConfig().inDomain; }

std::u16string GetCurrentUserNameEx(int Format) {
  if (Format != NameSamCompatible) return {};
  const MachineConfig machine = LoadMachineConfig();
  // Uses the domain name in a domain and the computer name otherwise, placed before the user name.
  return (machine.inDomain ? machine.domainOrWorkgroup : machine.name) + u"\\" + CurrentUserName();
}
