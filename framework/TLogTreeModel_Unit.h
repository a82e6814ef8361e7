// The application log as a tree model of the system database's table
// "application_log": operations at the top, their messages below them.
#pragma once

#include "TAbstractTreeModel_Unit.h"
#include "TLogModelNode_Unit.h"

class TLogTreeModel : public TAbstractTreeModel {
 public:
  TLogTreeModel() = default;
  ~TLogTreeModel() override;

  // Adds an entry under the entry ParentID (the root for -1 or an unknown
  // id) with the next log id; raises "Tree model isn't loaded." while the
  // model is not loaded.
  TLogModelNode* AddEntry(int ParentID, const QString& Operation, double Date, const QString& Message, int Kind);
  // Deletes the top-level entries older than Date with all their entries;
  // true when something was deleted.
  bool DeleteEntriesOlderThan(double Date);
  // Depth first below Node: each child, then its subtree, then the next.
  TLogModelNode* FindEntry(TBaseModelTreeNode* Node, int ID);

  // The process-wide last log id (-1 until a load reads it from the table).
  static int LastLogID();

  // A row of the table that did not read (its date is damaged): left out
  // of the tree, its entries under the root.
  struct TUnreadableEntry {
    int ID = 0;
    QString Reason;
  };
  // The rows the last load left out.
  const QList<TUnreadableEntry>& UnreadableEntries() const { return FUnreadableEntries; }

 protected:
  QString GetChangeSQL(int Kind) override;
  void SetChangeParams(int Kind, QVariantMap& Params, TBaseModelTreeNode* Node) override;
  bool HasFixedChangeParams(int) override { return true; }
  QString GetSelectSQL() override;
  TBaseModelTreeNode* CreateNodeFromRecord(const QSqlRecord& Row, int& ID, int& ParentID) override;
  TBaseModelTreeNode* CreateRootNode() override;
  bool GetDatabaseIndex() override { return false; }
  void NotifyBeforeLoad(const QString& DatabaseName, const QString& SessionName) override;
  void NotifyAfterUnload() override;

 private:
  // Where the columns are in the rows of the load that runs (-1 until its
  // first row).
  struct TLogColumns {
    int ID = -1, ParentID = -1, Operation = -1, MessageType = -1, Message = -1, Date = -1;
  };
  void LoadLastLogID(const QString& DatabaseName, const QString& SessionName);

  TLogColumns LoadColumns;
  QList<TUnreadableEntry> FUnreadableEntries;
};
