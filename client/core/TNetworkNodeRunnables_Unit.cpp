/*
 * Sends the network trees' requests to the server. Each runnable's DoExecute fetches the server's
 * operations manager and issues one command, or two for TClearNetworkRunnable. Ids travel as a
 * variant holding one stream of consecutive integers. Every server result goes through
 * SafeCallCheck.
 */
#include "TNetworkNodeRunnables_Unit.h"

#include "TOleSerializationStream_Unit.h"
#include "TServerModelNodes_Unit.h"
#include "com/ComErrors.h"

namespace {

// The ids as the server reads them: one Integer after the other.
QVariant IDStream(const std::vector<int>& IDs) {
  TOleSerializationStream stream;
  for (int id : IDs) stream.WriteInteger(id);
  QVariant data;
  stream.SaveToVariant(data);
  return data;
}

std::vector<int> IDsOf(const std::vector<TServerLinkModelNode*>& Links) {
  std::vector<int> ids;
  ids.reserve(Links.size());
  // Only the ids are copied, so the runnable keeps no pointer to the nodes.
  for (const TServerLinkModelNode* link : Links) ids.push_back(link->ID);
  return ids;
}

ComPtr<ISrvOperationsManager> Operations(IDusklaneServer* Server) {
  ComPtr<ISrvOperationsManager> operations;
  SafeCallCheck(Server->GetOperationsManager(&operations));
  return operations;
}

}  // namespace

void TClearNetworkRunnable::DoExecute() {
  ComPtr<ISrvOperationsManager> operations = Operations(Server.Get());
  // Both trees can be cleared in one run, the browser first; with both flags false nothing is
  // sent.
  if (ClearNetworkBrowser) SafeCallCheck(operations->CMD_ClearNetworkBrowser());
  if (ClearCustomGrouping) SafeCallCheck(operations->CMD_ClearCustomGrouping());
}

TDeleteNetworkLinksRunnable::TDeleteNetworkLinksRunnable(const std::vector<TServerLinkModelNode*>& Links,
                                                         bool FromNetworkBrowser)
    : LinkIDs(IDsOf(Links)), FromNetworkBrowser(FromNetworkBrowser) {}

void TDeleteNetworkLinksRunnable::DoExecute() {
  ComPtr<ISrvOperationsManager> operations = Operations(Server.Get());
  const QVariant links = IDStream(LinkIDs);
  // The one stream of ids goes to exactly one of the two trees, chosen by FromNetworkBrowser.
  SafeCallCheck(FromNetworkBrowser ? operations->CMD_DeleteFromNB(links) : operations->CMD_DeleteFromCG(links));
}

// The ids are streamed anew on each execution, from the list taken at construction.
void TCleanUpRunnable::DoExecute() { SafeCallCheck(Operations(Server.Get())->CMD_CleanUp(IDStream(EntryIDs))); }

void TRefreshRunnable::DoExecute() { SafeCallCheck(Operations(Server.Get())->CMD_Refresh(IDStream(EntryIDs))); }
