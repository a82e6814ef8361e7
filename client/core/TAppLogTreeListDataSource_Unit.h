// The client's own application log as the log view's tree list reads it:
// a record is an entry of the client log model's filtered snapshot.
#pragma once

#include "TTreeListDataSource_Unit.h"

// Values by the view's column item index: 0 operation, 1 message, 2 date
// and time, 3 message type (0 success, 1 warning, 2 error, 3 cancel), 4 id,
// 5 the parent entry's id (-1 at the top). The server log's data source
// answers the same indexes.
class TAppLogTreeListDataSource : public TTreeListDataSource {
 public:
  using TTreeListDataSource::TTreeListDataSource;
  QVariant GetValue(TcxDataRecordHandle Record, int ItemID) override;
};
