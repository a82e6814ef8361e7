/*
 * Builds the two server arguments from the runnable's fields and hands them to the operations
 * manager's add-to-custom-grouping command.
 */
#include "TAddToCustomGroupingRunnable_Unit.h"

#include "TOleSerializationStream_Unit.h"
#include "com/ComErrors.h"

// The runnable is returned unowned; the base class frees it in AfterExecute.
TAddToCustomGroupingRunnable* TAddToCustomGroupingRunnable::CreateForParent(int ParentLinkID,
                                                                            std::vector<int> EntryIDs) {
  return new TAddToCustomGroupingRunnable(ParentLinkID, std::move(EntryIDs));
}

QVariant TAddToCustomGroupingRunnable::ParentArgument() const {
  // A non-empty name wins. CreateForParent leaves the name empty, so its link id goes out. The
  // name constructor given an empty name sends -1.
  if (!GroupName.isEmpty()) return QVariant(GroupName);
  return QVariant(static_cast<qint32>(ParentLinkID));
}

QVariant TAddToCustomGroupingRunnable::EntriesArgument() const {
  TOleSerializationStream stream;
  // Ids {7, 9} write two integers, eight bytes in all, saved into one variant.
  for (int id : EntryIDs) stream.WriteInteger(id);
  QVariant data;
  stream.SaveToVariant(data);
  return data;
}

void TAddToCustomGroupingRunnable::DoExecute() {
  ComPtr<ISrvOperationsManager> operations;
  SafeCallCheck(Server->GetOperationsManager(&operations));
  SafeCallCheck(operations->CMD_AddToCustomGrouping(ParentArgument(), EntriesArgument()));
}
