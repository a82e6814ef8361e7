// bench_mainwindow: the console's main window offscreen over mirrors of
// 100,000 machines in 1,000 groups, loaded through the mirrors' own load
// path from recorded model streams; no server. Each line with its goal.
// Exits non-zero when a goal is missed, and with 3 when the network root's
// selection, or the drop of the 1,000 groups onto the custom grouping, does
// not name every machine once.
//   bench_mainwindow
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "ClientRegistrations_Unit.h"
#include "CustomGroupingDrop_Unit.h"
#include "HeldMainWindow.h"
#include "Images_DataModule.h"
#include "ModelStreamRecords.h"
#include "ModelViews_Unit.h"
#include "ShutdownMain_Form.h"
#include "TClientDatabaseManager_Unit.h"
#include "TClientNetworkManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TScreenTips_DataMod.h"
#include "TServerModelSinks_Unit.h"
#include "TestFolders.h"
#include "widgets/VirtualTreeList.h"

namespace {

constexpr int kGroups = 1000;
constexpr int kMachinesPerGroup = 100;
constexpr int kMachines = kGroups * kMachinesPerGroup;
// Entry ids: the network 1, the groups 2.., the machines after them. Link
// ids of the network browser are apart from them, as on the server.
constexpr int kNetworkEntry = 1;
constexpr int kFirstGroupEntry = 2;
constexpr int kFirstMachineEntry = kFirstGroupEntry + kGroups;
constexpr int kLinkOffset = 1000000;

bool Report(const char* What, double Value, double Goal, const char* Unit) {
  const bool met = Value <= Goal;
  std::printf("%-62s %8.1f %s   goal %5.0f %s   %s\n", What, Value, Unit, Goal, Unit, met ? "met" : "MISSED");
  return met;
}

double ResidentMB(const char* Field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(Field, 0) == 0) return std::stod(line.substr(std::string(Field).size())) / 1024.0;
  return 0;
}

int GroupEntry(int Group) { return kFirstGroupEntry + Group; }
int MachineEntry(int Group, int Machine) { return kFirstMachineEntry + Group * kMachinesPerGroup + Machine; }

// The entries as the server records them: machines first, so that every
// parent comes after its children.
QVariant EntriesModel() {
  TRecords records;
  for (int g = 0; g < kGroups; ++g)
    for (int m = 0; m < kMachinesPerGroup; ++m)
      records.Entry(MachineEntry(g, m), GroupEntry(g), 3, QStringLiteral("PC-%1-%2").arg(g).arg(m), QString(), 1,
                    0x0C00007F, QStringLiteral("00-1A-2B-3C-4D-5E"));
  for (int g = 0; g < kGroups; ++g)
    records.Entry(GroupEntry(g), kNetworkEntry, 1, QStringLiteral("GROUP-%1").arg(g, 4, 10, QLatin1Char('0')),
                  QString(), 1);
  records.Entry(kNetworkEntry, -1, 0, QStringLiteral("Network"), QString(), 1);
  return records.Value();
}

// The network browser: the root link over a link for every group and
// machine entry.
QVariant BrowserModel() {
  TRecords records;
  records.Link(kLinkOffset + kNetworkEntry, -1, QStringLiteral("Network"), 0, kNetworkEntry);
  for (int g = 0; g < kGroups; ++g) {
    records.Link(kLinkOffset + GroupEntry(g), kLinkOffset + kNetworkEntry,
                 QStringLiteral("GROUP-%1").arg(g, 4, 10, QLatin1Char('0')), 1, GroupEntry(g));
    for (int m = 0; m < kMachinesPerGroup; ++m)
      records.Link(kLinkOffset + MachineEntry(g, m), kLinkOffset + GroupEntry(g),
                   QStringLiteral("PC-%1-%2").arg(g).arg(m), 3, MachineEntry(g, m));
  }
  return records.Value();
}

// The administrator's own grouping: a few folders with a handful of
// machines.
QVariant CustomGroupingModel() {
  TRecords records;
  int id = 2 * kLinkOffset;
  for (int f = 0; f < 10; ++f) {
    const int folder = ++id;
    records.Link(folder, -1, QStringLiteral("Folder %1").arg(f), 4);
    for (int m = 0; m < 10; ++m) records.Link(++id, folder, QStringLiteral("PC-%1-%2").arg(f).arg(m), 3, MachineEntry(f, m));
  }
  return records.Value();
}

// Notes when the tree's rows were last painted.
class TPaintWatch : public QObject {
 public:
  explicit TPaintWatch(TcxVirtualTreeList* Tree) : FTree(Tree) {}
  bool RowsPainted = false;
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Paint && FTree->model() && FTree->model()->rowCount() > 0) RowsPainted = true;
    return false;
  }

 private:
  TcxVirtualTreeList* FTree;
};

}  // namespace

int main(int argc, char** argv) {
  const std::unique_ptr<QApplication> qtApp = StartBenchProcess(argc, argv);
  if (!qtApp) return 2;
  test::ScopedMachineRoot machine;
  RegisterClientClasses();
  auto* app = CreateApplication<TDusklaneApplication>();
  if (!app->Initialize() || !app->OpenSystemDatabase()) {
    std::fprintf(stderr, "the client's application object did not start\n");
    FreeApplication();
    return 2;
  }
  TClientNetworkManager* network = TClientNetworkManager::Instance();
  TClientDatabaseManager* databases = ClientDatabaseManager();
  if (!network || !databases) {
    std::fprintf(stderr, "the client has no network or database manager\n");
    FreeApplication();
    return 2;
  }
  CreateScreenTipsDM();
  CreateImagesDM();
  bool met = true;
  bool right = true;
  {
    test::THoldInitialization hold;
    TShutdownMainForm5 form;
    form.installEventFilter(&hold);
    form.resize(1000, 700);
    form.show();
    QApplication::processEvents();
    form.ServerStateChanged(SERVER_STATE_CONNECTED);
    QApplication::processEvents();

    // The mirrors as a connection loads them.
    const QVariant entries = EntriesModel();
    const QVariant browser = BrowserModel();
    const QVariant grouping = CustomGroupingModel();
    QElapsedTimer timer;
    timer.start();
    network->EntriesSink()->LoadModel(entries);
    network->NetworkBrowserSink()->LoadModel(browser);
    network->CustomGroupingSink()->LoadModel(grouping);
    std::printf("  (the three mirrors loaded in %.1f ms, before the data database opens)\n",
                timer.nsecsElapsed() / 1e6);

    // The data database opens: the window binds its views and shows rows.
    auto* tree = form.findChild<TcxVirtualTreeList*>(QStringLiteral("tvNetwork"));
    TPaintWatch watch(tree);
    tree->viewport()->installEventFilter(&watch);
    databases->ServerDataDBName = QStringLiteral("Bench");
    timer.restart();
    databases->NotifyDataDBOpened();
    while (!watch.RowsPainted && timer.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    met &= Report("data database open to the first network tree rows shown", timer.nsecsElapsed() / 1e6, 1000, "ms");
    if (!watch.RowsPainted) {
      std::fprintf(stderr, "the network tree showed no rows within 30 s\n");
      right = false;
    }

    // The network root selected in the network browser, the current view.
    tree->setFocus();
    tree->selectionModel()->select(tree->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    tree->selectionModel()->setCurrentIndex(tree->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    QApplication::processEvents();
    double slowest = 0;
    for (int i = 0; i < 20; ++i) {
      timer.restart();
      form.UpdateActions();
      slowest = std::max(slowest, timer.nsecsElapsed() / 1e6);
    }
    met &= Report("UpdateActions with the network root selected (slowest of 20)", slowest, 10, "ms");

    std::vector<int> ids;
    timer.restart();
    const int count = form.GetSelectedEntriesOfCurrentView(ids, {3});
    met &= Report("GetSelectedEntriesOfCurrentView, network root, descendants", timer.nsecsElapsed() / 1e6, 200, "ms");
    const std::set<int> distinct(ids.begin(), ids.end());
    std::printf("  (%d machine ids, %zu distinct)\n", count, distinct.size());
    const bool allMachines = count == kMachines && int(distinct.size()) == kMachines &&
                             *distinct.begin() == MachineEntry(0, 0) &&
                             *distinct.rbegin() == MachineEntry(kGroups - 1, kMachinesPerGroup - 1);
    if (!allMachines) {
      std::fprintf(stderr, "the selection holds %d machine ids, not the %d machines\n", count, kMachines);
      right = false;
    }

    // The 1,000 groups selected and dropped onto the custom grouping's
    // empty space: a custom group for each, holding its machines.
    const QModelIndex root = tree->model()->index(0, 0);
    const int groups = tree->model()->rowCount(root);
    tree->selectionModel()->select(QItemSelection(tree->model()->index(0, 0, root),
                                                  tree->model()->index(groups - 1, 0, root)),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QApplication::processEvents();
    auto* view = dynamic_cast<TTreeModelView*>(form.FindModelView(tree));
    timer.restart();
    const TCustomGroupingDrop drop = CollectCustomGroupingDrop(view, true, nullptr);
    met &= Report("drop of 1,000 groups onto the custom grouping, collected", timer.nsecsElapsed() / 1e6, 200, "ms");
    std::set<int> dropped;
    std::size_t droppedIds = 0;
    for (const auto& [name, machines] : drop.Groups) {
      droppedIds += machines.size();
      dropped.insert(machines.begin(), machines.end());
    }
    std::printf("  (%zu custom groups of %zu machine ids, %zu distinct)\n", drop.Groups.size(), droppedIds,
                dropped.size());
    if (drop.Kind != TCustomGroupingDrop::dkNewGroups || int(drop.Groups.size()) != kGroups ||
        int(droppedIds) != kMachines || int(dropped.size()) != kMachines) {
      std::fprintf(stderr, "the drop makes %zu groups of %zu machine ids, not %d groups of the %d machines\n",
                   drop.Groups.size(), droppedIds, kGroups, kMachines);
      right = false;
    }
  }
  met &= Report("peak resident memory", ResidentMB("VmHWM:"), 500, "MB");
  FreeImagesDM();
  FreeScreenTipsDM();
  FreeApplication();
  if (!right) return 3;
  return met ? 0 : 1;
}
