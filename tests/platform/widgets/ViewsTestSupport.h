// Data sources and helpers shared by the grid and tree-list tests.
#pragma once

#include <QAbstractItemModel>
#include <QApplication>
#include <QDateTime>
#include <QString>

#include <deque>
#include <ostream>

#include "TestApplication.h"
#include "widgets/CustomDataSource.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }
QT_END_NAMESPACE

inline void EnsureApplication() { test::App(); }

struct TestRecord {
  int Id = 0;
  int Parent = -1;
  QString Name;
  int Kind = 0;
  QDateTime Time;
};

// Records in a deque, so that handles stay put as records are added. Item
// ids: 0 name, 1 kind, 2 time, 3 id.
class TestTreeSource : public TcxTreeListCustomDataSource {
 public:
  std::deque<TestRecord> Records;
  TestRecord* Root = nullptr;

  TestRecord& Add(int Id, int Parent, const QString& Name, int Kind = 0) {
    Records.push_back(TestRecord{Id, Parent, Name, Kind, QDateTime()});
    return Records.back();
  }
  int GetRecordCount() override { return static_cast<int>(Records.size()); }
  TcxDataRecordHandle GetRecordHandleByIndex(int Index) override { return &Records[static_cast<size_t>(Index)]; }
  TcxDataRecordHandle GetRootRecordHandle() override { return Root; }
  QVariant GetKeyValue(TcxDataRecordHandle Record) override { return static_cast<TestRecord*>(Record)->Id; }
  QVariant GetParentKeyValue(TcxDataRecordHandle Record) override { return static_cast<TestRecord*>(Record)->Parent; }
  QVariant GetValue(TcxDataRecordHandle Record, int Item) override {
    const auto* record = static_cast<TestRecord*>(Record);
    switch (Item) {
      case 0: return record->Name;
      case 1: return record->Kind;
      case 2: return record->Time;
      default: return record->Id;
    }
  }
  TestRecord* Find(const QString& Name) {
    for (TestRecord& record : Records)
      if (record.Name == Name) return &record;
    return nullptr;
  }
};

// A tree as a short string: "[a b[b1 b2]]", column 0, children in brackets
// after their parent; with Expanded, a "+" marks an expanded node.
template <typename IsExpanded>
QString TreeString(const QAbstractItemModel* Model, const QModelIndex& Parent, IsExpanded Expanded) {
  QString out = QStringLiteral("[");
  for (int row = 0; row < Model->rowCount(Parent); ++row) {
    const QModelIndex index = Model->index(row, 0, Parent);
    if (row) out += QLatin1Char(' ');
    out += index.data().toString();
    if (Expanded(index)) out += QLatin1Char('+');
    if (Model->rowCount(index) > 0) out += TreeString(Model, index, Expanded);
  }
  return out + QLatin1Char(']');
}
inline QString TreeString(const QAbstractItemModel* Model) {
  return TreeString(Model, QModelIndex(), [](const QModelIndex&) { return false; });
}
