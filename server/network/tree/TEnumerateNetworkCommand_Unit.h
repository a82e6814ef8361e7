// Enumerating the network: the master command that finds the groups to scan
// and clears their previous data, and one command per group that enters the
// group's machines.
#pragma once

#include <QStringList>

#include <memory>

#include "TAbstractCommand_Unit.h"
#include "TNetEntries_Unit.h"
#include "TNetworkScanner_Unit.h"

class TEnumerateNetworkCommand : public TAbstractMasterCommand {
 public:
  // The whole network.
  TEnumerateNetworkCommand();
  // The named groups only.
  explicit TEnumerateNetworkCommand(const QStringList& Names);

  // Finds the groups before anything is cleared, so that a scan that cannot
  // start leaves the inventory as it was.
  TCMDResult* PrepareChildren() override;

 private:
  void ClearPreviousData();
  DWORD CollectBrowseDomains();

  QStringList Names;
  TNetResourcesList BrowseDomains;
  const bool AllGroups;
};

class TEnumerateGroupCommand : public TAbstractCommand {
 public:
  // BrowseResource is not owned.
  TEnumerateGroupCommand(TAbstractNetEntry* Group, TNetResourceRecord* BrowseResource, int EnumerationType);
  bool UsesLimitedExecuter() override { return true; }
  TCMDResult* DoExecute() override;

 private:
  void AutoRetrieveMACAddresses();

  TAbstractNetEntry* Group;
  int EnumerationType;
  TNetResourceRecord* BrowseResource;
};
