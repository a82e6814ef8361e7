// Adds network entries to a custom group on the server: a group named by
// the user (made when the name is new) or the custom grouping link the
// entries were dropped on.
#pragma once

#include <QString>
#include <QVariant>

#include <vector>

#include "TAbstractClientServerRunnable_Unit.h"

class TAddToCustomGroupingRunnable : public TAbstractClientServerRunnable {
 public:
  TAddToCustomGroupingRunnable(QString GroupName, std::vector<int> EntryIDs)
      : GroupName(std::move(GroupName)), EntryIDs(std::move(EntryIDs)) {}
  static TAddToCustomGroupingRunnable* CreateForParent(int ParentLinkID, std::vector<int> EntryIDs);

  // The group's name as a string, or, without a name, the parent link's id
  // as a 32-bit integer.
  QVariant ParentArgument() const;
  // Each id as a 4-byte integer, no count before them; no ids give Null.
  QVariant EntriesArgument() const;

  const QString GroupName;
  const int ParentLinkID = -1;
  const std::vector<int> EntryIDs;

 protected:
  // CreateForParent's.
  TAddToCustomGroupingRunnable(int ParentLinkID, std::vector<int> EntryIDs)
      : ParentLinkID(ParentLinkID), EntryIDs(std::move(EntryIDs)) {}
  void DoExecute() override;
};
