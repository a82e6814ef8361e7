// Rows shaped like the MAC address grid (machine, group, address, whether
// the address was retrieved), for the grid's pictures.
#pragma once

#include <QString>
#include <QVariant>

#include <deque>

#include "widgets/Grid.h"

namespace gridtest {

struct Row {
  QString Machine;
  QString Group;
  QString Address;
  bool Retrieved;
};

class Rows : public TcxCustomDataSource {
 public:
  std::deque<Row> Items;
  int GetRecordCount() override { return static_cast<int>(Items.size()); }
  TcxDataRecordHandle GetRecordHandleByIndex(int Index) override { return &Items[static_cast<size_t>(Index)]; }
  QVariant GetValue(TcxDataRecordHandle Record, int Item) override {
    const auto* row = static_cast<Row*>(Record);
    switch (Item) {
      case 0: return row->Machine;
      case 1: return row->Group;
      case 2: return row->Address;
      default: return row->Retrieved;
    }
  }
};

}  // namespace gridtest
