// The requests of the network trees to the server: clear a tree, delete
// links, clean up or refresh machines. Each runs on a worker thread of its
// own; the server's answer comes back through the network models.
#pragma once

#include <vector>

#include "TAbstractClientServerRunnable_Unit.h"

class TServerLinkModelNode;

class TClearNetworkRunnable : public TAbstractClientServerRunnable {
 public:
  TClearNetworkRunnable(bool ClearNetworkBrowser, bool ClearCustomGrouping)
      : ClearNetworkBrowser(ClearNetworkBrowser), ClearCustomGrouping(ClearCustomGrouping) {}

  const bool ClearNetworkBrowser;
  const bool ClearCustomGrouping;

 protected:
  void DoExecute() override;
};

// Takes the links' ids when it is made, on the thread that owns the nodes:
// the server may delete the nodes before the worker runs.
class TDeleteNetworkLinksRunnable : public TAbstractClientServerRunnable {
 public:
  TDeleteNetworkLinksRunnable(const std::vector<TServerLinkModelNode*>& Links, bool FromNetworkBrowser);

  const std::vector<int> LinkIDs;
  const bool FromNetworkBrowser;

 protected:
  void DoExecute() override;
};

class TCleanUpRunnable : public TAbstractClientServerRunnable {
 public:
  explicit TCleanUpRunnable(std::vector<int> EntryIDs) : EntryIDs(std::move(EntryIDs)) {}

  const std::vector<int> EntryIDs;

 protected:
  void DoExecute() override;
};

// Retrieves the machines' MAC addresses.
class TRefreshRunnable : public TAbstractClientServerRunnable {
 public:
  explicit TRefreshRunnable(std::vector<int> EntryIDs) : EntryIDs(std::move(EntryIDs)) {}

  const std::vector<int> EntryIDs;

 protected:
  void DoExecute() override;
};
