#include "TServerModelSinks_Unit.h"

#include <algorithm>
#include <utility>

#include "Exception_Unit.h"
#include "TAbstractTreeBuildHelper_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "com/OleVariant.h"

namespace {

using TOwnedNodes = std::vector<std::unique_ptr<TBaseServerModelNode>>;

}  // namespace

TAbstractServerNetworkModelSink::TAbstractServerNetworkModelSink() = default;

TAbstractServerNetworkModelSink::~TAbstractServerNetworkModelSink() {
  if (FContainer) FContainer->Clear();
  if (FRoot) FRoot->Clear();
}

void TAbstractServerNetworkModelSink::SetUp(TBaseServerModelNode* Root, TServerModelContainer* Container) {
  FRoot.reset(Root);
  FContainer.reset(Container);
}

void TAbstractServerNetworkModelSink::AddListener(IServerModelListener* Listener) {
  if (Listener && std::find(FListeners.begin(), FListeners.end(), Listener) == FListeners.end())
    FListeners.push_back(Listener);
}

void TAbstractServerNetworkModelSink::RemoveListener(IServerModelListener* Listener) {
  FListeners.erase(std::remove(FListeners.begin(), FListeners.end(), Listener), FListeners.end());
}

void TAbstractServerNetworkModelSink::NotifyListeners(bool StructureChanged) {
  // A listener may leave while it is told.
  const std::vector<IServerModelListener*> listeners = FListeners;
  for (IServerModelListener* listener : listeners)
    if (std::find(FListeners.begin(), FListeners.end(), listener) != FListeners.end())
      listener->ModelChanged(StructureChanged);
}

TBaseServerModelNode* TAbstractServerNetworkModelSink::FindNodeOrRoot(int ID) const {
  TBaseServerModelNode* node = FContainer->FindByID(ID);
  return node ? node : FRoot.get();
}

void TAbstractServerNetworkModelSink::ClearModel() {
  FContainer->Clear();
  NotifyListeners(true);
  FRoot->Clear();
}

bool TAbstractServerNetworkModelSink::GetController(ComPtr<ISrvDataModelController>& Controller) {
  Controller.Reset();
  ComPtr<IUnknown> server;
  if (FAILED(GetServerInterface(server)) || !server) return false;
  return SUCCEEDED(server->QueryInterface(ISrvDataModelController::Iid, reinterpret_cast<void**>(&Controller)));
}

void TAbstractServerNetworkModelSink::DoInitialize() {
  TCallbackSink::DoInitialize();
  ComPtr<ISrvDataModelController> controller;
  if (!GetController(controller)) OleCheck(CLIENT_E_NOTCONNECTED);
  QVariant data;
  SafeCallCheck(controller->GetInitModelData(VarNull(), &data));
  LoadModel(data);
}

void TAbstractServerNetworkModelSink::DoFinalize() {
  TCallbackSink::DoFinalize();
  ClearModel();
}

void TAbstractServerNetworkModelSink::LoadModel(const QVariant& InitData) {
  if (FContainer->GetCount() || FRoot->HasChildren()) ClearModel();
  TOleSerializationStream stream;
  stream.LoadFromVariant(InitData);
  TServerModelTreeBuildHelper helper(FRoot.get());
  TOwnedNodes nodes;
  // No record is shorter than a link without name (20 bytes).
  const auto most = static_cast<int>(stream.GetSize() / 20);
  helper.Reserve(most + 1);
  nodes.reserve(static_cast<std::size_t>(most));
  while (stream.GetPosition() < stream.GetSize()) {
    const int id = stream.ReadInteger();
    const int parentID = stream.ReadInteger();
    const TServerNodeClass* nodeClass = GetNodeClass(stream);
    nodes.emplace_back(nodeClass->Create(this, id));
    nodes.back()->LoadFromStream(stream);
    helper.AddItem(id, parentID, nodes.back().get());
  }
  helper.LinkItems();
  FContainer->Reserve(static_cast<int>(nodes.size()));
  // Parents are set, so a filtered container sees each node's ancestors.
  for (auto& node : nodes) FContainer->Add(node.release());
  NotifyListeners(true);
}

void TAbstractServerNetworkModelSink::Unlist(TBaseServerModelNode* Node) {
  // Descendants the deleted list may not name go with their ancestor; none
  // may stay listed once the ancestor is freed.
  std::vector<TBaseServerModelNode*> order{Node};
  for (std::size_t i = 0; i < order.size(); ++i)
    for (TBaseTreeNode* child : order[i]->GetChildren()) order.push_back(static_cast<TBaseServerModelNode*>(child));
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (FContainer->Contains(*it)) FContainer->Remove(*it);
  if (Node->GetParent()) Node->GetParent()->RemoveChild(Node);
}

void TAbstractServerNetworkModelSink::ApplyChanges(const QVariant& NewEntries, const QVariant& UpdatedEntries,
                                                   const QVariant& DeletedEntries) {
  bool structural = false;
  bool changed = false;
  TOwnedNodes freed;
  // New nodes whose parent comes later in the same list.
  std::vector<std::pair<TBaseServerModelNode*, int>> orphans;
  // A parent later in the same list is known once the list is read; the
  // container hears of the late parent as of a move, so that a filtered list
  // gets the chain. A node whose parent never came goes under the root.
  auto adoptOrphans = [&] {
    for (const auto& [node, parentID] : orphans) {
      TBaseServerModelNode* parent = FindNodeOrRoot(parentID);
      if (parent == node || parent->HasAncestor(node)) parent = FRoot.get();
      FContainer->Moved(node, parent);
      node->SetParent(parent);
    }
    orphans.clear();
  };
  // What was applied is told even when a record breaks off the callback,
  // so that no view keeps a freed node and every listed node is in the tree.
  auto finish = [&] {
    adoptOrphans();
    if (changed || structural) NotifyListeners(structural);
    freed.clear();
  };
  try {
    TOleSerializationStream stream;
    stream.LoadFromVariant(DeletedEntries);
    while (stream.GetPosition() < stream.GetSize()) {
      structural = true;
      TBaseServerModelNode* node = FContainer->FindByID(stream.ReadInteger());
      if (!node) continue;
      Unlist(node);
      freed.emplace_back(node);
    }

    stream.LoadFromVariant(NewEntries);
    while (stream.GetPosition() < stream.GetSize()) {
      structural = true;
      const int id = stream.ReadInteger();
      const int parentID = stream.ReadInteger();
      std::unique_ptr<TBaseServerModelNode> node(GetNodeClass(stream)->Create(this, id));
      node->LoadFromStream(stream);
      if (TBaseServerModelNode* parent = FContainer->FindByID(parentID))
        node->SetParent(parent);
      else
        orphans.emplace_back(node.get(), parentID);
      FContainer->Add(node.release());
    }
    adoptOrphans();

    stream.LoadFromVariant(UpdatedEntries);
    while (stream.GetPosition() < stream.GetSize()) {
      const int id = stream.ReadInteger();
      const int parentID = stream.ReadInteger();
      const TServerNodeClass* nodeClass = GetNodeClass(stream);
      TBaseServerModelNode* node = FContainer->FindByID(id);
      if (node && nodeClass->IsClassOf(node)) {
        TBaseServerModelNode* parent = FindNodeOrRoot(parentID);
        // Top-level nodes carry the server root's id, which resolves to our
        // root: that is no move.
        if (parent != node->GetParent() && parent != node && !parent->HasAncestor(node)) {
          FContainer->Moved(node, parent);
          node->SetParent(parent);
          structural = true;
        }
        node->LoadFromStream(stream);
        changed = true;
        continue;
      }
      // The server never changes a node's kind; a record that does replaces
      // the node, in the same notice.
      if (node) {
        Unlist(node);
        freed.emplace_back(node);
      }
      structural = true;
      std::unique_ptr<TBaseServerModelNode> created(nodeClass->Create(this, id));
      created->LoadFromStream(stream);
      created->SetParent(FindNodeOrRoot(parentID));
      FContainer->Add(created.release());
    }
  } catch (...) {
    finish();
    throw;
  }
  changed = true;
  finish();
}

HRESULT TAbstractServerNetworkModelSink::OnDataChanged(const QVariant& ANewEntries, const QVariant& AUpdatedEntries,
                                                       const QVariant& ADeletedEntries) {
  if (!IsInitialized()) return S_OK;
  try {
    ApplyChanges(ANewEntries, AUpdatedEntries, ADeletedEntries);
    return S_OK;
  } catch (...) {
    return SafeCallException(std::current_exception());
  }
}

TServerNetworkEntriesModelSink::TServerNetworkEntriesModelSink() {
  SetUp(new TServerNetworkNetEntry(this, -1), new TServerModelContainer);
}

const TServerNodeClass* TServerNetworkEntriesModelSink::GetNodeClass(TOleSerializationStream& Stream) {
  switch (Stream.ReadInteger()) {
    case netNetwork:
      return NodeClassOf<TServerNetworkNetEntry>();
    case netGroup:
      return NodeClassOf<TServerGroupNetEntry>();
    case netOrgUnit:
      return NodeClassOf<TServerOrgUnitNetEntry>();
    case netMachine:
      return NodeClassOf<TServerMachineNetEntry>();
    default:
      throw Exception(QStringLiteral("Model node type is not supported."));
  }
}

TServerNetworkLinksModelSink::TServerNetworkLinksModelSink() {
  SetUp(new TServerLinkModelNode(this, -1), new TServerModelContainer);
}

TServerMachineQueueModelSink::TServerMachineQueueModelSink() {
  SetUp(new TServerMachineQueueModelNode(this, -1), new TServerModelContainer);
}

TServerLogModelSink::TServerLogModelSink() {
  auto* root = new TServerLogModelNode(this, -1);
  SetUp(root, new TServerLogModelContainer(root));
}

void TServerLogModelSink::SetFilter(std::uint8_t MessageTypes, double MinDate) {
  LogContainer()->SetFilter(MessageTypes, MinDate);
  NotifyListeners(true);
}
