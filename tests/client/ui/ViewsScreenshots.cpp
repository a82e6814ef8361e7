// Screenshots of the client's views on the X display it is given
// (tests/client/screenshots.sh starts a virtual one), under Office2010Blue:
// a grid grouped by two columns with its header menu open, the progress
// panel with a running operation, the status panel and the application-log
// pane, the results pane with two runs of a task (all runs shown) and the
// summary panel of its last run, and the machine selection tree partly
// checked.
//   client_views_screenshots <output folder>
#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHeaderView>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <deque>

#include "Images_DataModule.h"
#include "MacGridRows.h"
#include "ModelStreamRecords.h"
#include "SkinnedApplication.h"
#include "TAbstractCommand_Unit.h"
#include "TApplicationLog_Frame.h"
#include "TBaseSelectModelNetEntriesVisualizator_Frame.h"
#include "TCOMClient_Unit.h"
#include "TGridSkinnedPopupMenus_Unit.h"
#include "TProgressDetailsVisualizer_Frame.h"
#include "TProgressManager_Unit.h"
#include "TServerModelSinks_Unit.h"
#include "com/ComRuntime.h"
#include "TClientExecutionResultsManager_Unit.h"
#include "TExecutionResultCachedDBProvider_Unit.h"
#include "TExecutionResultsDisplayController_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TShutdownResultsPanel_Unit.h"
#include "TStatusPanel_Unit.h"
#include "TTaskExecutionResults_Frame.h"
#include "TestFolders.h"
#include "db/DBEngine.h"
#include "widgets/Grid.h"
#include "widgets/VirtualTreeList.h"

namespace {

using gridtest::Row;
using gridtest::Rows;

class TStepCommand : public TAbstractCommand {
 public:
  using TAbstractCommand::TAbstractCommand;
  bool UsesLimitedExecuter() override { return true; }
  TCMDResult* DoExecute() override { return CmdResultSuccess; }
};

// Waits 300 ms so pending layout and repaints land, then grabs the rectangle from the whole screen
// and writes it as PNG. It prints the path to stdout on success or a message to stderr on failure,
// and returns false if the grab is empty or the write fails.
bool Save(const QRect& Area, const QString& File) {
  QTest::qWait(300);
  // Window id 0 grabs the whole screen, so Area is in screen coordinates. That lets a frame
  // geometry include the window decorations and any popup windows over it.
  const QPixmap shot = QApplication::primaryScreen()->grabWindow(0, Area.x(), Area.y(), Area.width(), Area.height());
  if (shot.isNull() || !shot.save(File, "png")) {
    std::fprintf(stderr, "%s: not saved\n", qPrintable(File));
    return false;
  }
  std::printf("%s\n", qPrintable(File));
  return true;
}

// Builds a grouped grid over 14 rows, opens the header popup menu over one column, and saves the
// grid together with the menu.
bool ShootGridMenu(const QString& File) {
  Rows rows;
  const char* groups[] = {"ACCOUNTING", "R&D", "WAREHOUSE"};
  for (int i = 0; i < 14; ++i)
    rows.Items.push_back(Row{QStringLiteral("PC-%1").arg(100 + i), QString::fromLatin1(groups[i % 3]),
                             QStringLiteral("127.0.0.%1").arg(10 + i), i % 4 != 0});
  TcxGrid grid;
  grid.setWindowTitle(QStringLiteral("MAC Addresses"));
  grid.resize(640, 440);
  TcxGridTableView* view = grid.CreateView(QStringLiteral("grMachinesView"));
  TcxGridColumn* machine = view->CreateColumn(QStringLiteral("colMachine"), QStringLiteral("Machine"));
  machine->SetSortOrder(TcxSortOrder::Ascending);
  machine->SetWidth(170);
  // Group gets group index 1 and MAC Retrieved gets index 0 below, so rows are grouped first by
  // the boolean and then by group.
  view->CreateColumn(QStringLiteral("colGroup"), QStringLiteral("Group"))->SetGroupIndex(1);
  view->CreateColumn(QStringLiteral("colAddress"), QStringLiteral("IP Address"))->SetWidth(140);
  TcxGridColumn* retrieved = view->CreateColumn(QStringLiteral("colRetrieved"), QStringLiteral("MAC Retrieved"), TcxValueKind::Boolean);
  retrieved->SetGroupIndex(0);
  view->SetGroupRowsBold(true);
  view->SetGroupByBoxVisible(true);
  // The view reads the local rows through a pointer, so it is detached again at the end, before
  // returning.
  view->SetDataSource(&rows);
  view->FullExpand();
  auto* popup = new TcxGridPopupMenu(&grid);
  AttachGridPopupMenus(&grid, popup, view);
  // The header menu is found among the grid's descendants after AttachGridPopupMenus has run.
  auto* header = grid.findChild<TGridSkinnedHeaderPopupMenu*>();
  grid.move(20, 20);
  grid.show();
  if (!QTest::qWaitForWindowExposed(&grid)) return false;
  QHeaderView* headerView = view->TreeView()->header();
  // The point is 20 px into the header section with logical index 2 and 8 px down, mapped from
  // header to view coordinates.
  view->ShowContextMenu(headerView->mapTo(view, QPoint(headerView->sectionViewportPosition(2) + 20, 8)));
  if (!QTest::qWaitForWindowExposed(header)) return false;
  // The menu is a separate window that may extend past the grid, so both rectangles are united.
  const bool saved = Save(grid.frameGeometry().united(header->geometry()), File);
  header->hide();
  view->SetDataSource(nullptr);
  return saved;
}

// Registers two top-level commands and three substeps of Shutdown with the manager, then attaches
// the frame to the manager's Default scope. It calls OnTimer once so the frame has data before it
// is shown.
bool ShootProgress(const QString& File) {
  TProgressManager* manager = TProgressManager::CreateProgressManager();
  bool saved = false;
  {
    // The inner block bounds the lifetime of the commands and the frame, which are destroyed only
    // after the provider is detached and the manager freed.
    TStepCommand shutdown(QStringLiteral("Shutdown"));
    TStepCommand wake(QStringLiteral("Wake On LAN"));
    manager->RegisterMonitor(shutdown.GetProgressMonitor());
    manager->RegisterMonitor(wake.GetProgressMonitor());
    const char* machines[] = {"PC-101", "PC-102", "PC-103"};
    // One text carries a <b> tag and one an ampersand, so the shot shows how the panel renders
    // them.
    const char* texts[] = {"Shut down & powered off", "Waiting for <b>the</b> session to end", "Connecting..."};
    const double percents[] = {100, 60, 15};
    for (int i = 0; i < 3; ++i) {
      auto* step = new TStepCommand(QString::fromLatin1(machines[i]));
      shutdown.AddSubCommand(step);
      // Each substep's monitor is registered on its own, alongside its parent's.
      manager->RegisterMonitor(step->GetProgressMonitor());
      step->SetProgress(QString::fromLatin1(texts[i]), percents[i]);
    }
    wake.SetProgress(QStringLiteral("Magic packet sent"), 40);
    TOperationsProgressFrame frame;
    frame.setWindowTitle(QStringLiteral("Task Management"));
    frame.resize(720, 300);
    frame.AttachProgressProvider(manager->FindScope(QStringLiteral("Default")));
    // A single manual tick takes the place of waiting for the manager's timer.
    manager->OnTimer();
    frame.move(20, 20);
    frame.show();
    if (QTest::qWaitForWindowExposed(&frame)) saved = Save(frame.frameGeometry(), File);
    // Detaching comes before FreeProgressManager, so the frame does not keep the scope of a freed
    // manager.
    frame.DetachProgressProvider();
    TProgressManager::FreeProgressManager();
  }
  return saved;
}

bool ShootStatusPanel(const QString& File) {
  TStatusPanel panel(nullptr);
  panel.setWindowTitle(QStringLiteral("Status panel"));
  // The panel's own PanelHeight fixes the height; only the width is chosen here.
  panel.resize(760, TStatusPanel::PanelHeight);
  const QList<TStatusPanelInfoRecord> items{{QStringLiteral("Action:"), QStringLiteral("Shutdown")},
                                            {QStringLiteral("Machines:"), QStringLiteral("12")},
                                            {QStringLiteral("Group:"), QStringLiteral("R&D")},
                                            {QStringLiteral("Next run:"), QStringLiteral("14.12.2026 22:00:00")},
                                            {QStringLiteral("Recurrence:"), QStringLiteral("Every day")},
                                            {QStringLiteral("Last result:"), QStringLiteral("<b>Success</b>")},
                                            {QStringLiteral("Owner:"), QStringLiteral("ADMIN\\alice")}};
  // The seven label/value records are passed by pointer, and one value carries markup.
  panel.SetInfo(QStringLiteral("Nightly shutdown"), QStringLiteral("Shuts the lab down after hours"), &items);
  panel.move(20, 20);
  panel.show();
  if (!QTest::qWaitForWindowExposed(&panel)) return false;
  return Save(panel.frameGeometry(), File);
}

// Log entries as the log pane's sources answer them: 0 title, 1 message,
// 2 time, 3 message type, 4 id, 5 parent id.
struct LogEntry {
  int Id;
  int Parent;
  QString Title;
  QString Message;
  int Type;
  QDateTime Time;
};

// Serves the log entries to a tree list. The record handle is the address of a deque element, the
// key is Id, and the parent key is Parent, which gives the hierarchy.
class LogEntries : public TcxTreeListCustomDataSource {
 public:
  // Handles point into this deque, so it must not be reassigned or erased while a view is
  // attached.
  std::deque<LogEntry> Items;
  int GetRecordCount() override { return static_cast<int>(Items.size()); }
  // There is no bounds check, so Index must lie in [0, GetRecordCount()).
  TcxDataRecordHandle GetRecordHandleByIndex(int Index) override { return &Items[static_cast<size_t>(Index)]; }
  QVariant GetKeyValue(TcxDataRecordHandle Record) override { return static_cast<LogEntry*>(Record)->Id; }
  QVariant GetParentKeyValue(TcxDataRecordHandle Record) override { return static_cast<LogEntry*>(Record)->Parent; }
  QVariant GetValue(TcxDataRecordHandle Record, int Item) override {
    const auto* entry = static_cast<LogEntry*>(Record);
    switch (Item) {
      case 0: return entry->Title;
      case 1: return entry->Message;
      case 2: return entry->Time;
      case 3: return entry->Type;
      case 4: return entry->Id;
      // Item 5 and any other unlisted index return Parent.
      default: return entry->Parent;
    }
  }
};

// Shows two operations with their machines as children and one standalone entry in the log pane,
// fully expanded. The image module is created first and freed only after the frame is gone.
bool ShootApplicationLog(const QString& File) {
  CreateImagesDM();
  LogEntries entries;
  const QDateTime start(QDate(2026, 12, 14), QTime(6, 0, 0));
  // Entry 1 has children 2 to 4, and entry 5 has children 6 and 7. Entry 8 is a root stamped 600 s
  // before start, at 05:50.
  entries.Items = {
      {1, -1, QStringLiteral("Shutdown"), QStringLiteral("Processed: 3 items (Successful: 1, Warnings: 1, Errors: 1, Cancel: 0)"), 2, start},
      {2, 1, QStringLiteral("PC-101"), QStringLiteral("The machine was shut down."), 0, start.addSecs(4)},
      {3, 1, QStringLiteral("PC-102"), QStringLiteral("The user <b>alice</b> & 2 others were still logged on; the shutdown waited for their sessions to end."), 1, start.addSecs(9)},
      {4, 1, QStringLiteral("PC-103"), QStringLiteral("The network path was not found."), 2, start.addSecs(12)},
      {5, -1, QStringLiteral("Wake On LAN"), QStringLiteral("Processed: 2 items (Successful: 2, Warnings: 0, Errors: 0, Cancel: 0)"), 0, start.addSecs(60)},
      {6, 5, QStringLiteral("PC-104"), QStringLiteral("Magic packet sent."), 0, start.addSecs(61)},
      {7, 5, QStringLiteral("PC-105"), QStringLiteral("Magic packet sent."), 0, start.addSecs(61)},
      {8, -1, QStringLiteral("Clear Log"), QStringLiteral("Cancelled by the user."), 3, start.addSecs(-600)}};
  bool saved = false;
  {
    TApplicationLogFrame frame;
    frame.setWindowTitle(QStringLiteral("Application Log"));
    frame.resize(860, 380);
    frame.SetServerLogDataSource(&entries);
    frame.tvLog()->FullExpand();
    frame.move(20, 20);
    frame.show();
    if (QTest::qWaitForWindowExposed(&frame)) saved = Save(frame.frameGeometry(), File);
    // The frame's source is cleared before the frame is destroyed at the end of the block.
    frame.SetServerLogDataSource(nullptr);
  }
  FreeImagesDM();
  return saved;
}

// The results pane's controller on the screenshot's own cache.
class TShotController : public TExecutionResultsDisplayController {
 public:
  // Keeps a reference only, so the database must outlive the controller.
  explicit TShotController(db::TDBDatabase& Database) : FDatabase(Database) {}

 protected:
  // Hands the controller the screenshot's cache instead of its usual database.
  db::TDBDatabase& Database() override { return FDatabase; }

 private:
  db::TDBDatabase& FDatabase;
};

// The pane as it is while the result cache is open.
class TShotResultsFrame : public TTaskExecutionResultsFrame {
 public:
  using TTaskExecutionResultsFrame::TTaskExecutionResultsFrame;

 protected:
  bool IsCacheOpen() const override { return true; }
};

struct ShotMachine {
  const char* Name;
  int Status;
  const char* Description;
};

// Serializes one run for task server ID 5. For each machine it writes a timestamp, "WORKGROUP",
// the name, the status and the description. The run header holds the ID, the start, 9, a result
// code, the machine count and the error, warning and cancel counts. Both streams go to CacheResult
// as variants.
void CacheRun(db::TDBDatabase& Cache, int ID, double Start, const std::vector<ShotMachine>& Machines) {
  int errors = 0, warnings = 0, cancel = 0;
  TOleSerializationStream details;
  for (const ShotMachine& m : Machines) {
    // Each comparison adds 0 or 1. For run 2 (statuses 0, 2, 1) this gives errors 1, warnings 1
    // and cancel 0.
    errors += m.Status == 2;
    warnings += m.Status == 1;
    cancel += m.Status == 3;
    // Start counts days, so 0.0003 adds about 26 seconds (0.0003 × 86400 = 25.92).
    details.WriteDouble(Start + 0.0003);
    details.WriteWideString(QStringLiteral("WORKGROUP"));
    details.WriteWideString(QString::fromLatin1(m.Name));
    details.WriteInteger(m.Status);
    details.WriteWideString(QString::fromLatin1(m.Description));
  }
  TOleSerializationStream run;
  run.WriteInteger(ID);
  run.WriteDouble(Start);
  run.WriteInteger(9);
  // The code is 3 when any machine has status 2 and 1 otherwise, so run 1 writes 1 and run 2
  // writes 3.
  run.WriteInteger(errors ? 3 : 1);
  run.WriteInteger(static_cast<int>(Machines.size()));
  run.WriteInteger(errors);
  run.WriteInteger(warnings);
  run.WriteInteger(cancel);
  QVariant runs, machines;
  run.SaveToVariant(runs);
  details.SaveToVariant(machines);
  TExecutionResultInfo info;
  // The 5 must match the ServerID of the displayed event in ShootResults. The info output is not
  // read afterward.
  TClientExecutionResultsManager::CacheResult(Cache, 5, runs, machines, info);
}

// Creates the tables in a database in a temporary folder and caches two runs an hour apart. It
// shows the results pane with all runs, then the summary panel, and returns true only if both
// images were saved.
bool ShootResults(const QString& PaneFile, const QString& PanelFile) {
  CreateImagesDM();
  test::TempFolder folder;
  bool saved = false;
  {
    db::TDBDatabase cache(QStringLiteral("ResultsShot"));
    cache.SetDirectory(QString::fromStdString(folder.path().string()));
    TExecutionResultCachedDBProvider().CreateTables(cache);
    // The value counts days, so .25 is 06:00; 1.0 / 24 below adds one hour.
    const double monday = 46370.25;  // 14.12.2026 06:00
    CacheRun(cache, 1, monday, {{"PC-101", 0, ""}, {"PC-102", 0, ""}});
    CacheRun(cache, 2, monday + 1.0 / 24,
             {{"PC-101", 0, ""}, {"PC-102", 2, ""}, {"PC-103", 1, "The user <b>alice</b> was logged on."}});
    TShotController controller(cache);
    controller.SetShowAllResults(true);
    {
      TShotResultsFrame frame(nullptr, &controller, nullptr);
      frame.setWindowTitle(QStringLiteral("Task Execution Results"));
      frame.resize(860, 340);
      TDisplayedEventData task;
      task.ServerID = 5;
      task.Caption = QStringLiteral("Lock the desks");
      controller.SetDisplayedEvent(&task);
      frame.AllResultsView()->FullExpand();
      frame.move(20, 20);
      frame.show();
      if (QTest::qWaitForWindowExposed(&frame)) saved = Save(frame.frameGeometry(), PaneFile);
    }
    TShutdownResultsPanel panel(nullptr, &ImagesDM()->barImages24);
    panel.setWindowTitle(QStringLiteral("Results panel"));
    // indexOf yields -1 if the image name is absent. The numbers 3, 1, 1, 0 equal run 2's machine,
    // error, warning and cancel counts.
    panel.ShowResults(static_cast<int>(TImagesDM::BarImageNames().indexOf(QStringLiteral("SHUTDOWNAPP_RemoteActions_"))),
                      QStringLiteral("Lock the desks"), 3, 1, 1, 0);
    panel.move(20, 20);
    panel.show();
    // Save runs first so it is always attempted. If the panel is never exposed, saved keeps the
    // pane's result.
    if (QTest::qWaitForWindowExposed(&panel)) saved = Save(panel.frameGeometry(), PanelFile) && saved;
  }
  FreeImagesDM();
  return saved;
}

}  // namespace

// The selection tree of the wizards over a small network, one group partly
// checked.
bool ShootSelectionTree(const QString& File) {
  // Initializes COM in an apartment-threaded mode and loads the type library before any sink is
  // built.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  COMClient()->LoadTypeLibrary(QStringLiteral(TARNHUB_EXE));
  CreateImagesDM();
  // 100 is only the parent ID of the two top entries; no link has it as its own ID.
  constexpr int root = 100;
  auto sink = ComPtr<TServerNetworkLinksModelSink>(NewInterfacedObject<TServerNetworkLinksModelSink>());
  // WORKGROUP holds Accounting (PC-101, PC-102), PC-103 and Lab (PC-201, PC-202), and CORP holds
  // SERVER-01.
  sink->LoadModel(TRecords()
                      .Link(1, root, "WORKGROUP", 1)
                      .Link(2, 1, "Accounting", 2)
                      .Link(3, 2, "PC-101", 3, 301)
                      .Link(4, 2, "PC-102", 3, 302)
                      .Link(5, 1, "PC-103", 3, 303)
                      .Link(6, 1, "Lab", 1)
                      .Link(7, 6, "PC-201", 3, 304)
                      .Link(8, 6, "PC-202", 3, 305)
                      .Link(9, root, "CORP", 1)
                      .Link(10, 9, "SERVER-01", 3, 306)
                      .Value());
  bool saved = false;
  {
    TBaseSelectModelNetEntriesVisualizator frame;
    frame.setWindowTitle(QStringLiteral("Select Machines"));
    frame.Setup(QStringLiteral("Select machines:"), sink.Get(), nullptr);
    frame.TreeList()->expand(frame.TreeList()->NodeOfRecord(sink->GetContainer()->FindByID(2)));
    // Checks Accounting (ID 2) and PC-202 (ID 8), which is one of Lab's two machines.
    frame.CheckNodes({sink->GetContainer()->FindByID(2), sink->GetContainer()->FindByID(8)}, true);
    frame.resize(520, 340);
    frame.move(20, 20);
    frame.show();
    if (QTest::qWaitForWindowExposed(&frame)) saved = Save(frame.frameGeometry(), File);
    // The sink is unbound while the frame still exists; the sink itself, declared earlier,
    // outlives the frame.
    frame.UnbindSink();
  }
  FreeImagesDM();
  return saved;
}

// Takes exactly one argument, the output folder, and exits with 2 otherwise. It exits with 1 if
// any shot failed.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: client_views_screenshots <output folder>\n");
    return 2;
  }
  // The QApplication must exist before the skin or any widget is created.
  QApplication application(argc, argv);
  const QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  test::SkinnedApplication skinned(DUSKLANE_BIN_DIR);
  SkinManager()->SetActiveSkin(QStringLiteral("Office2010Blue"));
  bool ok = ShootGridMenu(folder + QStringLiteral("/client-views-grid-header-menu.png"));
  // Placing && ok after each call makes every shot run even after an earlier one fails.
  ok = ShootProgress(folder + QStringLiteral("/client-views-progress-panel.png")) && ok;
  ok = ShootStatusPanel(folder + QStringLiteral("/client-views-status-panel.png")) && ok;
  ok = ShootApplicationLog(folder + QStringLiteral("/client-views-application-log.png")) && ok;
  ok = ShootResults(folder + QStringLiteral("/client-views-results-pane.png"),
                    folder + QStringLiteral("/client-views-results-panel.png")) &&
       ok;
  ok = ShootSelectionTree(folder + QStringLiteral("/client-views-selection-tree.png")) && ok;
  return ok ? 0 : 1;
}
