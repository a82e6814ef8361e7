/*
 * Maps a tree-list record to its log node and returns the value for the requested column index.
 */
#include "TAppLogTreeListDataSource_Unit.h"

#include "TClientLogManager_Unit.h"
#include "TLogModelNode_Unit.h"

QVariant TAppLogTreeListDataSource::GetValue(TcxDataRecordHandle Record, int ItemID) {
  const auto* entry = static_cast<TLogModelNode*>(NodeOf(Record));
  switch (ItemID) {
    case 0:
      return entry->GetName();
    case 1:
      return entry->GetMessage();
    case 2:
      // The entry's OLE date is converted to a date-time value.
      return DateTimeOfOleDate(entry->GetDate());
    case 3:
      return entry->GetMessageType();
    case 4:
      return entry->GetID();
    case 5:
      return entry->GetParentID();
    // Any other index gives an invalid variant.
    default:
      return QVariant();
  }
}
