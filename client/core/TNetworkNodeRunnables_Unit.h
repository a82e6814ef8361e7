// The requests of the network trees to the server: clear a tree, delete
// links, clean up or refresh machines. Each runs on a worker thread of its
// own; the server's answer comes back through the network models.
#pragma once

#include <functional>
#include <vector>

#include "ModelNodeProperties_Form.h"
#include "TAbstractClientServerRunnable_Unit.h"

class TBaseServerModelNode;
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

// Shows the properties dialog of a link or a network entry on the main
// thread. It keeps the node's id, kind and mirror, not the node: a node gone
// by the time the dialog would show, or by OK, ends the request with False.
class TShowNetworkNodePropertiesRunnable : public TAbstractClientServerRunnable {
 public:
  // On the main thread; raises for a node that is neither a link nor a
  // network entry.
  explicit TShowNetworkNodePropertiesRunnable(TBaseServerModelNode* Node);

  const TNodeReference Node;
  // True once the administrator confirmed and the server took the
  // properties.
  bool Result = false;
  // On the worker, once the request has ended, with Result.
  std::function<void(bool Result)> OnDone;

  void Execute() override;

 protected:
  void DoExecute() override;
};
