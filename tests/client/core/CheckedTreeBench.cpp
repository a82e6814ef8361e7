// bench_checked_tree: the machine selection tree over a links model of
// 100,000 machines in 500 groups, fed to a sink in this process; each line
// with its goal. Exits non-zero when the count of checked machines is wrong
// after Check All or Uncheck All.
//   bench_checked_tree
#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

#include "BenchProcess.h"
#include "ModelStreamRecords.h"
#include "ModelViews_Unit.h"
#include "TBaseSelectModelNetEntriesVisualizator_Frame.h"
#include "TCOMClient_Unit.h"
#include "TServerModelSinks_Unit.h"
#include "com/ComRuntime.h"
#include "widgets/VirtualTreeList.h"

namespace {

// With 500 groups of 200 machines each, kMachines is 100,000. Check All and the inversion must
// reach exactly that count.
constexpr int kGroups = 500;
constexpr int kMachinesPerGroup = 200;
constexpr int kMachines = kGroups * kMachinesPerGroup;
// Every group hangs from this id, and ids are handed out from 101 upward. Group 0 takes 101 and
// its machines take 102 to 301. Group 1 then takes 302, and so on, so each group and machine id is
// unique.
constexpr int kServerRoot = 100;

// Prints one aligned line per timing and returns whether the time stayed within the goal. Callers
// fold the result into met, which only changes the closing message.
bool Report(const char* What, double Ms, double Goal) {
  const bool met = Ms <= Goal;
  std::printf("%-52s %8.1f ms   goal %6.0f ms   %s\n", What, Ms, Goal, met ? "met" : "MISSED");
  return met;
}

// Each group is linked as kind 1 under the root. Each machine is linked as kind 3 under its group,
// with its own link id also used as its machine id, so no machine id repeats.
QVariant LinksModel() {
  TRecords records;
  int id = kServerRoot + 1;
  for (int group = 0; group < kGroups; ++group) {
    const int groupID = id++;
    records.Link(groupID, kServerRoot, QStringLiteral("GROUP-%1").arg(group), 1);
    for (int machine = 0; machine < kMachinesPerGroup; ++machine, ++id)
      records.Link(id, groupID, QStringLiteral("PC-%1").arg(id), 3, id);
  }
  return records.Value();
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 means the process could not start. Code 1 is kept for wrong counts.
  const std::unique_ptr<QApplication> app = StartBenchProcess(argc, argv);
  if (!app) return 2;
  // The model is loaded before the frame exists, so Setup below works over the full 100,000
  // machines and is what gets timed.
  ComPtr<TServerNetworkLinksModelSink> sink(NewInterfacedObject<TServerNetworkLinksModelSink>());
  sink->LoadModel(LinksModel());
  bool met = true;
  bool right = true;
  {
    // The frame lives in this block so that it is unbound and destroyed before the closing message
    // is printed.
    TBaseSelectModelNetEntriesVisualizator frame;
    frame.resize(600, 400);
    QElapsedTimer timer;
    timer.start();
    frame.Setup(QStringLiteral("Machines"), sink.Get(), nullptr);
    // nsecsElapsed divided by 1e6 gives milliseconds with a fraction, for example 1,234,567 ns
    // becomes 1.2 ms.
    met &= Report("Setup over 100,000 machines in 500 groups", timer.nsecsElapsed() / 1e6, 1000);

    timer.restart();
    frame.CheckAll();
    met &= Report("Check All", timer.nsecsElapsed() / 1e6, 1000);
    if (frame.GetCheckedMachineCount() != kMachines) {
      std::fprintf(stderr, "after Check All: %d machines checked\n", frame.GetCheckedMachineCount());
      right = false;
    }

    timer.restart();
    frame.UncheckAll();
    met &= Report("Uncheck All", timer.nsecsElapsed() / 1e6, 1000);
    if (frame.GetCheckedMachineCount() != 0) {
      std::fprintf(stderr, "after Uncheck All: %d machines checked\n", frame.GetCheckedMachineCount());
      right = false;
    }

    // Only the top-level nodes are inverted, relying on the inversion to reach their subtrees.
    TcxVirtualTreeList* tree = frame.TreeList();
    const QModelIndexList top = tree->NodeChildren(QModelIndex());
    timer.restart();
    // After Uncheck All everything is unchecked, so inverting the tops must check all 100,000
    // machines again.
    frame.InvertTreeNodes(top);
    met &= Report("inverting all", timer.nsecsElapsed() / 1e6, 1000);
    if (frame.GetCheckedMachineCount() != kMachines) {
      std::fprintf(stderr, "after inverting all: %d machines checked\n", frame.GetCheckedMachineCount());
      right = false;
    }

    // FullExpand comes before selectAll so every group and machine row exists to be selected.
    tree->FullExpand();
    tree->selectAll();
    TNetworkBrowserModelView view(QStringLiteral("Network Browser"), tree, sink.Get());
    QList<TBaseServerModelNode*> nodes;
    timer.restart();
    // With children taken and each node listed once, the count must be 500 groups plus 100,000
    // machines, which is 100,500.
    const int count = view.GetSelectedNodes(nodes, false, true);
    met &= Report("GetSelectedNodes of every node, with children", timer.nsecsElapsed() / 1e6, 500);
    if (count != kGroups + kMachines) {
      std::fprintf(stderr, "GetSelectedNodes gave %d nodes\n", count);
      right = false;
    }
    // The frame is unbound while the sink is still alive, before the frame is destroyed at the end
    // of the block.
    frame.UnbindSink();
  }
  std::printf("%s\n", met ? "all goals met" : "some goals missed");
  // Only wrong counts fail the run. A missed time goal is printed but still exits 0.
  return right ? 0 : 1;
}
