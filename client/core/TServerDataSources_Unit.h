// The read-only data sources through which the client's trees and grids
// show the mirrors of the server's models: a record is a mirror node, and
// a change of the mirror either repaints the values or reloads the view.
// Rows change only through the network manager's server calls; editing
// through a view is refused.
#pragma once

#include "TServerModelSinks_Unit.h"
#include "widgets/CustomDataSource.h"

// Raises "<Method> method call is not allowed." and, with UseManager,
// " Use NetworkManager functions instead.".
[[noreturn]] void RefuseEdit(const char* Method, bool UseManager = true);

// What the tree and the grid sources share: the sink they listen to, its
// nodes as records, and the refused row edits.
template <typename TBase>
class TServerDataSourceOf : public TBase, public IServerModelListener {
 public:
  // Listens to Sink (not owned) until destroyed.
  explicit TServerDataSourceOf(TAbstractServerNetworkModelSink* Sink) : FSink(Sink) { FSink->AddListener(this); }
  ~TServerDataSourceOf() override { FSink->RemoveListener(this); }

  int GetRecordCount() override { return FSink->GetNodeCount(); }
  TcxDataRecordHandle GetRecordHandleByIndex(int RecordIndex) override { return FSink->GetNode(RecordIndex); }
  TcxDataRecordHandle AppendRecord() override { RefuseEdit("AppendRecord"); }
  TcxDataRecordHandle InsertRecord(TcxDataRecordHandle) override { RefuseEdit("InsertRecord"); }
  void DeleteRecord(TcxDataRecordHandle) override { RefuseEdit("DeleteRecord"); }

  TAbstractServerNetworkModelSink* GetSink() const { return FSink; }

 protected:
  static TBaseServerModelNode* NodeOf(TcxDataRecordHandle Record) { return static_cast<TBaseServerModelNode*>(Record); }

 private:
  TAbstractServerNetworkModelSink* const FSink;
};

class TServerTreeListDataSource : public TServerDataSourceOf<TcxTreeListCustomDataSource> {
 public:
  using TServerDataSourceOf::TServerDataSourceOf;

  TcxDataRecordHandle GetRootRecordHandle() override { return GetSink()->GetRoot(); }
  QVariant GetKeyValue(TcxDataRecordHandle Record) override { return NodeOf(Record)->ID; }
  QVariant GetParentKeyValue(TcxDataRecordHandle Record) override { return NodeOf(Record)->GetParentID(); }
  int GetDefaultItemID(int) override { RefuseEdit("GetDefaultItemID"); }
  void SetRecordCount(int) override { RefuseEdit("SetRecordCount", false); }
  void DeleteChildItems(TcxDataRecordHandle) override { RefuseEdit("DeleteChildItems", false); }

  // A value change repaints the tree list; anything else reloads it with
  // its selection handler held back, then calls that handler once.
  void ModelChanged(bool StructureChanged) override;
};

class TServerGridDataSource : public TServerDataSourceOf<TcxCustomDataSource> {
 public:
  using TServerDataSourceOf::TServerDataSourceOf;

  TBaseServerModelNode* GetNodeByRecord(int RecordIndex) const { return GetSink()->GetNode(RecordIndex); }
  // A value change refreshes the grid's rows; anything else reloads it.
  void ModelChanged(bool StructureChanged) override;
};

// Links: 0 name, 1 kind (byte), 2 -1 (signed byte), 3 id, 4 parent id.
class TServerTreeLinksDataSource : public TServerTreeListDataSource {
 public:
  using TServerTreeListDataSource::TServerTreeListDataSource;
  QVariant GetValue(TcxDataRecordHandle Record, int ItemID) override;
};

// Links with check marks: 0 name, 1 kind (byte), 2 the check state, which
// a view may write.
class TServerCheckedTreeLinksDataSource : public TServerTreeLinksDataSource {
 public:
  using TServerTreeLinksDataSource::TServerTreeLinksDataSource;
  QVariant GetValue(TcxDataRecordHandle Record, int ItemID) override;
  void SetValue(TcxDataRecordHandle Record, int ItemID, const QVariant& Value) override;
};

// Entries and their alternate credentials: 0 name, 1 user name (null when
// none), 2 entry type (signed byte), 3 whether links refer to it, 4 id,
// 5 parent id.
class TServerAltCredTreeDataSource : public TServerTreeListDataSource {
 public:
  using TServerTreeListDataSource::TServerTreeListDataSource;
  QVariant GetValue(TcxDataRecordHandle Record, int ItemID) override;
};

// The server log's filtered nodes: 0 operation, 1 message, 2 date, 3
// message type, 4 id, 5 parent id.
class TServerLogTreeDataSource : public TServerTreeLinksDataSource {
 public:
  using TServerTreeLinksDataSource::TServerTreeLinksDataSource;
  QVariant GetValue(TcxDataRecordHandle Record, int ItemID) override;
};

// The machine queue: 0 group name, 1 name.
class TServerMachineQueueDataSource : public TServerGridDataSource {
 public:
  using TServerGridDataSource::TServerGridDataSource;
  QVariant GetValue(TcxDataRecordHandle Record, int ItemID) override;
};

// Entries with their addresses: 0 name, 1 the nearest group above, 2 a
// machine's known IPv4 address, 3 a machine's MAC address, 4 entry type
// (signed byte), 5 whether it is a machine with a MAC address.
class TServerMACAddrDataSource : public TServerGridDataSource {
 public:
  using TServerGridDataSource::TServerGridDataSource;
  QVariant GetValue(TcxDataRecordHandle Record, int ItemID) override;
};

// The dotted form of an IPv4 address kept in network byte order.
QString IPv4ToString(int Address);
