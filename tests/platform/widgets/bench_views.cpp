// Timings of the grid and the tree list at 100,000 rows. Prints each figure
// with its goal; exits non-zero when a row or node count is wrong. Runs
// offscreen unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QTest>

#include <cstdio>
#include <vector>

#include "widgets/Grid.h"
#include "widgets/VirtualTreeList.h"

namespace {

// Both views get 100,000 records, and the 500 groups divide them evenly, so each tree group gets
// exactly 200 children.
constexpr int kRecords = 100000;
constexpr int kGroups = 500;

// One grid record. The source hands out raw pointers to these as record handles.
struct Entry {
  QString Name;
  QString Group;
  QString Address;
  QString Mac;
  int Type = 3;
  bool Retrieved = false;
};

// Shaped like the MAC address grid: machine, group, address, MAC, type,
// retrieved.
class MacSource : public TcxCustomDataSource {
 public:
  // Record handles are addresses of elements of this vector, so it must not be resized once the
  // view holds handles. The benchmark only edits elements in place.
  std::vector<Entry> Rows;
  int GetRecordCount() override { return static_cast<int>(Rows.size()); }
  TcxDataRecordHandle GetRecordHandleByIndex(int Index) override { return &Rows[static_cast<size_t>(Index)]; }
  // Item numbers follow the column creation order in BenchGrid: 0 machine, 1 group, 2 address, 3
  // MAC, 4 type. Every other item number returns Retrieved.
  QVariant GetValue(TcxDataRecordHandle Record, int Item) override {
    const auto* e = static_cast<Entry*>(Record);
    switch (Item) {
      case 0: return e->Name;
      case 1: return e->Group;
      case 2: return e->Address;
      case 3: return e->Mac;
      case 4: return e->Type;
      default: return e->Retrieved;
    }
  }
};

// Parent 0 marks a top-level group node. Any other Parent is the Id of the group node.
struct Node {
  int Id;
  int Parent;
  QString Name;
  int Kind;
};

class NodeSource : public TcxTreeListCustomDataSource {
 public:
  std::vector<Node> Nodes;
  int GetRecordCount() override { return static_cast<int>(Nodes.size()); }
  TcxDataRecordHandle GetRecordHandleByIndex(int Index) override { return &Nodes[static_cast<size_t>(Index)]; }
  QVariant GetKeyValue(TcxDataRecordHandle Record) override { return static_cast<Node*>(Record)->Id; }
  QVariant GetParentKeyValue(TcxDataRecordHandle Record) override { return static_cast<Node*>(Record)->Parent; }
  // Item 0 is the name. Any other item returns Kind.
  QVariant GetValue(TcxDataRecordHandle Record, int Item) override {
    const auto* n = static_cast<Node*>(Record);
    return Item == 0 ? QVariant(n->Name) : QVariant(n->Kind);
  }
};

// Each failed Check adds one, and any count makes main exit 1. Timings over their goal only print
// OVER.
int failures = 0;

void Report(const char* What, double Value, double Goal, const char* Unit = "ms") {
  std::printf("%-44s %9.1f %s  (goal <= %.0f)%s\n", What, Value, Unit, Goal, Value <= Goal ? "" : "  OVER");
}

void Check(bool Ok, const char* What) {
  if (Ok) return;
  std::printf("WRONG: %s\n", What);
  ++failures;
}

// VmHWM is the peak resident size in kB, so "VmHWM:   204800 kB" trims to "204800", which gives
// 200.0 MB. Returns 0 when the file can't be read or has no such line.
double PeakResidentMB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return 0;
}

// Walks column 0 depth-first. Rows with children count as groups and are descended into; leaves
// count as data rows. Returns the number of leaves below Parent.
int CountRows(const QAbstractItemModel* Model, const QModelIndex& Parent, int& Groups) {
  int data = 0;
  for (int row = 0; row < Model->rowCount(Parent); ++row) {
    const QModelIndex index = Model->index(row, 0, Parent);
    if (Model->hasChildren(index)) {
      ++Groups;
      data += CountRows(Model, index, Groups);
    } else {
      ++data;
    }
  }
  return data;
}

void BenchGrid() {
  MacSource source;
  source.Rows.reserve(kRecords);
  for (int i = 0; i < kRecords; ++i)
    source.Rows.push_back(Entry{QStringLiteral("MACHINE-%1").arg(i, 6, 10, QLatin1Char('0')),
                                QStringLiteral("GROUP-%1").arg(i % kGroups, 3, 10, QLatin1Char('0')),
                                QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255),
                                i % 3 ? QStringLiteral("00-11-22-%1").arg(i, 6, 16, QLatin1Char('0')) : QString(), 3, i % 3 != 0});
  TcxGrid grid;
  grid.resize(1000, 700);
  TcxGridTableView* view = grid.CreateView(QStringLiteral("grMACAddressView"));
  view->CreateColumn(QStringLiteral("colMachine"), QStringLiteral("Machine"));
  TcxGridColumn* group = view->CreateColumn(QStringLiteral("colGroup"), QStringLiteral("Group"));
  view->CreateColumn(QStringLiteral("colAddress"), QStringLiteral("IP Address"));
  view->CreateColumn(QStringLiteral("colMAC"), QStringLiteral("MAC Address"));
  view->CreateColumn(QStringLiteral("colType"), QStringLiteral("Type"), TcxValueKind::Integer)->SetVisible(false);
  TcxGridColumn* retrieved = view->CreateColumn(QStringLiteral("colRetrieved"), QStringLiteral("MAC Retrieved"), TcxValueKind::Boolean);
  view->ColumnByName(QStringLiteral("colMachine"))->SetSortOrder(TcxSortOrder::Ascending);
  view->SetMultiSelect(true);
  view->SetDataSource(&source);
  grid.show();
  // A window that never appears is only reported, and the timings still run.
  if (!QTest::qWaitForWindowExposed(&grid)) std::fprintf(stderr, "window not shown\n");

  QElapsedTimer timer;
  timer.start();
  // Both group levels are set inside one update bracket, so the figure covers the regrouping and
  // one viewport paint.
  view->BeginUpdate();
  retrieved->SetGroupIndex(0);
  group->SetGroupIndex(1);
  view->EndUpdate();
  // Grabbing the viewport forces a paint, so the painting is part of the timed span.
  view->TreeView()->viewport()->grab();
  Report("grid: group 100,000 records by two columns", double(timer.nsecsElapsed()) / 1e6, 500);
  int groups = 0;
  // Retrieved is level 0, so there are two top rows. Because 3 and 500 share no factor, each of
  // the 500 groups appears under both values, which gives 2 + 1000 group rows.
  Check(view->Model()->rowCount() == 2, "grid top-level group rows");
  Check(CountRows(view->Model(), QModelIndex(), groups) == kRecords, "grid data rows");
  Check(groups == 2 + 2 * kGroups, "grid group rows");

  timer.restart();
  view->FullExpand();
  view->TreeView()->viewport()->grab();
  Report("grid: full expand", double(timer.nsecsElapsed()) / 1e6, 300);

  QTreeView* tree = view->TreeView();
  tree->setFocus();
  // Paging starts from the first top-level row, with the focus on the tree so key clicks reach it.
  tree->setCurrentIndex(view->Model()->index(0, 0));
  timer.restart();
  for (int page = 0; page < 50; ++page) {
    QTest::keyClick(tree, Qt::Key_PageDown);
    tree->viewport()->grab();
  }
  Report("grid: mean per page scrolled (50 pages)", double(timer.nsecsElapsed()) / 1e6 / 50, 16);

  // The record under the focus is remembered before the data changes, so the refresh can be
  // checked for keeping the focus on that record.
  tree->selectionModel()->select(tree->currentIndex(), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const QModelIndex focused = view->FocusedRow();
  const TcxDataRecordHandle focusedRecord = view->RowRecordHandle(focused);
  // Every seventh record (i = 0, 7, …, 99995, 14,286 records) changes its address in place before
  // the values refresh.
  for (int i = 0; i < kRecords; i += 7) source.Rows[static_cast<size_t>(i)].Address += QStringLiteral("-x");
  timer.restart();
  view->RefreshValues();
  tree->viewport()->grab();
  Report("grid: values refresh", double(timer.nsecsElapsed()) / 1e6, 100);
  Check(view->RowRecordHandle(view->FocusedRow()) == focusedRecord, "grid focus kept by the refresh");
  groups = 0;
  Check(CountRows(view->Model(), QModelIndex(), groups) == kRecords, "grid data rows after the refresh");
}

// 500 groups, each with 200 children. Group names count down from 500, and the child names use
// (m*37) % 200, which hits each of 0..199 once per group in scrambled order, so the sort has real
// work to do.
void BenchTree() {
  NodeSource source;
  source.Nodes.reserve(kRecords + kGroups);
  for (int g = 0; g < kGroups; ++g) {
    // Ids are spaced by 1000, so group g = 2 is 2001 and its children are 2002..2201, which never
    // collide with the next group.
    const int groupId = 1 + g * 1000;
    source.Nodes.push_back(Node{groupId, 0, QStringLiteral("Group %1").arg(kGroups - g), 1});
    for (int m = 0; m < kRecords / kGroups; ++m)
      source.Nodes.push_back(Node{groupId + 1 + m, groupId, QStringLiteral("Machine %1-%2").arg(g).arg((m * 37) % 200), m % 5 ? 3 : 2});
  }
  TcxVirtualTreeList tree;
  tree.resize(800, 600);
  tree.CreateColumn(QStringLiteral("colName"), QStringLiteral("Name"));
  tree.CreateColumn(QStringLiteral("colKind"), QStringLiteral("Kind"), TcxValueKind::Integer)->SetVisible(false);
  // The Kind sort is set before the Name sort. The report line calls this order kind-then-name.
  tree.Column(1)->SetSortOrder(TcxSortOrder::Ascending);
  tree.Column(0)->SetSortOrder(TcxSortOrder::Ascending);
  tree.show();
  if (!QTest::qWaitForWindowExposed(&tree)) std::fprintf(stderr, "window not shown\n");

  QElapsedTimer timer;
  timer.start();
  // Only loading the source and the first paint are timed; column setup is not.
  tree.SetDataSource(&source);
  tree.viewport()->grab();
  Report("tree list: reload sorted kind-then-name", double(timer.nsecsElapsed()) / 1e6, 500);
  Check(tree.NodeCount() == kRecords + kGroups, "tree nodes");
  Check(tree.model()->rowCount() == kGroups, "tree top-level nodes");
  Check(tree.model()->rowCount(tree.model()->index(0, 0)) == kRecords / kGroups, "tree children of a group");

  tree.FullExpand();
  tree.SetFocusedNode(tree.model()->index(3, 0, tree.model()->index(0, 0)));
  // Every eleventh node is renamed, starting with index 0, so group nodes are renamed as well as
  // children.
  for (int i = 0; i < static_cast<int>(source.Nodes.size()); i += 11) source.Nodes[static_cast<size_t>(i)].Name += QStringLiteral(" renamed");
  timer.restart();
  tree.BeginUpdate();
  // An empty update bracket is the refresh under test. The node count must still be 100,500
  // afterwards.
  tree.EndUpdate();
  tree.viewport()->grab();
  Report("tree list: begin/end update refresh", double(timer.nsecsElapsed()) / 1e6, 50);
  Check(tree.NodeCount() == kRecords + kGroups, "tree nodes after the refresh");
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  BenchGrid();
  BenchTree();
  // Peak memory is reported against 300 MB but doesn't change the exit code.
  Report("peak resident memory", PeakResidentMB(), 300, "MB");
  if (failures) std::printf("%d counts wrong\n", failures);
  return failures ? 1 : 0;
}
