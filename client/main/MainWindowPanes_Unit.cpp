/*
 * Builds the main window's panes and the widgets in them. CreateNetworkPane puts the two network
 * trees, made alike by NetworkTree, in a splitter under a nav bar group, beside the alternate
 * credentials frame. CreateMACAddressPane builds the MAC grid, its action bar and the hooks that
 * keep the form's commands current. CreateFramePanes wraps the results, progress, log and
 * scheduler frames in named panels. CreateDockPanel wraps any of these in a dock panel, and
 * ShowCommandOf and Toggle map a dock panel to its show command and show or close it.
 */
#include "MainWindowPanes_Unit.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include "AlternateCredentials_Frame.h"
#include "ModelViews_Unit.h"
#include "ShutdownConstants_Unit.h"
#include "ShutdownMain_Form.h"
#include "ShutdownScheduler_Frame.h"
#include "TApplicationLog_Frame.h"
#include "TClientExecutionResultsManager_Unit.h"
#include "TProgressDetailsVisualizer_Frame.h"
#include "TServerModelNodes_Unit.h"
#include "TTaskExecutionResults_Frame.h"
#include "WindowUtils_Unit.h"
#include "widgets/DockSite.h"
#include "widgets/Grid.h"
#include "widgets/NavBar.h"
#include "widgets/VirtualTreeList.h"

namespace {

// The link's kind, the second value of the links' data source: it orders the
// nodes and is their picture.
constexpr int kLinkKindColumn = 1;

TcxVirtualTreeList* NetworkTree(const QString& Name, QWidget* Parent) {
  // Name is column 0 and NodeType column 1, the column kLinkKindColumn names; the four integer
  // columns stay hidden.
  auto* tree = new TcxVirtualTreeList(Parent);
  tree->setObjectName(Name);
  tree->CreateColumn(QStringLiteral("Name"), QStringLiteral("Name"))->SetSortOrder(TcxSortOrder::Ascending);
  for (const char* hidden : {"NodeType", "NodeState", "ID", "ParentID"})
    tree->CreateColumn(QLatin1String(hidden), QString(), TcxValueKind::Integer)->SetVisible(false);
  tree->SetImageIndexColumn(kLinkKindColumn);
  // Nodes grouped by kind, then by name within a kind.
  tree->OnCompare = [tree](const QModelIndex& Node1, const QModelIndex& Node2) {
    return CompareTreeListNodes(tree, kLinkKindColumn, Node1, Node2);
  };
  tree->SetShowHeaders(false);
  // Without headers the one column spans the tree: names are not cut at a
  // column edge nobody can drag.
  tree->SetColumnAutoWidth(true);
  tree->SetMultiSelect(true);
  tree->SetDragging(true);
  // A right click emits customContextMenuRequested instead of showing a built-in menu.
  tree->setContextMenuPolicy(Qt::CustomContextMenu);
  return tree;
}

// A caption bar over a pane's control.
QWidget* Captioned(const QString& BarName, const QString& Caption, QWidget* Control, QWidget* Parent) {
  // The box has no margins or spacing, so the bar sits flush on the control, which takes all the
  // height left (stretch 1).
  auto* box = new QWidget(Parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QLabel(Caption, box);
  bar->setObjectName(BarName);
  bar->setContentsMargins(4, 2, 4, 2);
  layout->addWidget(bar);
  layout->addWidget(Control, 1);
  return box;
}

}  // namespace

TMainWindowPanes::TNetworkPane TMainWindowPanes::CreateNetworkPane(QWidget* Form) {
  // The network pane: the machine tree group (network browser over the
  // custom grouping) and the alternate credentials group.
  auto* pane = new QWidget(Form);
  pane->setObjectName(QStringLiteral("pnlNetwork"));
  auto* networkLayout = new QVBoxLayout(pane);
  networkLayout->setContentsMargins(0, 0, 0, 0);
  auto* navBar = new TNavBar(pane);
  navBar->setObjectName(QStringLiteral("dxNavBar"));
  networkLayout->addWidget(navBar);
  // The splitter and trees are made without a parent; adding them to layouts and to the splitter
  // reparents them.
  auto* splitter = new QSplitter(Qt::Vertical);
  splitter->setObjectName(QStringLiteral("splNetwork"));
  auto* network = NetworkTree(QStringLiteral("tvNetwork"), nullptr);
  network->SetShowRoot(false);
  // The network's top-level nodes stay open.
  network->OnCollapsing = [](const QModelIndex& Node, bool& Allow) {
    // Collapsing any deeper node is allowed; only nodes with no parent are held open.
    if (!Node.parent().isValid()) Allow = false;
  };
  // Each data change runs ExpandRootNodes, so top-level nodes the source adds are opened as well.
  network->OnDataChanged = [network] { ExpandRootNodes(network); };
  splitter->addWidget(
      Captioned(QStringLiteral("GroupNetworkBrowser"), QStringLiteral("Network Browser"), network, nullptr));
  auto* customGrouping = NetworkTree(QStringLiteral("tvCustomGrouping"), nullptr);
  auto* grouping =
      Captioned(QStringLiteral("GroupCustomGrouping"), QStringLiteral("Custom Grouping"), customGrouping, nullptr);
  grouping->setObjectName(QStringLiteral("pnlCustomGrouping"));
  // setMinimumHeight(50) stops the splitter handle from shrinking the custom grouping below 50
  // pixels.
  grouping->setMinimumHeight(50);
  splitter->addWidget(grouping);
  // The browser takes what the pane gains or loses; the custom grouping keeps its height,
  // a quarter of the pane's at first.
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  // The sizes are set after both widgets are added, since setSizes applies to the splitter's
  // existing widgets in order.
  splitter->setSizes({300, 100});
  TNavBarGroup* machines = navBar->AddGroup(QStringLiteral("nbgMachineTree"), QStringLiteral("Machine Tree"));
  navBar->SetGroupControl(machines, splitter);
  auto* credentials = new TAlternateCredentialsFrame;
  credentials->setObjectName(QStringLiteral("AlternateCredentialsFrame"));
  TNavBarGroup* credentialsGroup =
      navBar->AddGroup(QStringLiteral("nbgAlternateCredentials"), QStringLiteral("Alternate Credentials"));
  navBar->SetGroupControl(credentialsGroup, credentials);
  // The machine tree group, the first one added, is the one open at first.
  navBar->SetActiveGroupIndex(0);
  return {pane, navBar, network, customGrouping, credentials};
}

TMainWindowPanes::TMACAddressPane TMainWindowPanes::CreateMACAddressPane(TShutdownMainForm5* Form) {
  auto* pane = new QWidget(Form);
  pane->setObjectName(QStringLiteral("pnlMACAddresses"));
  auto* grid = new TcxGrid;
  grid->setObjectName(QStringLiteral("grMACAddress"));
  TcxGridTableView* view = grid->CreateView(QStringLiteral("grMACAddressView"));
  view->SetReadOnly(true);
  view->SetMultiSelect(true);
  view->SetGroupByBoxVisible(false);
  view->SetEmptyText(QStringLiteral("No Machines Available"));
  TcxGridColumn* machine = view->CreateColumn(QStringLiteral("colMachine"), QStringLiteral("Machine"));
  TcxGridColumn* group = view->CreateColumn(QStringLiteral("colGroup"), QStringLiteral("Group"));
  TcxGridColumn* address = view->CreateColumn(QStringLiteral("colIPAddress"), QStringLiteral("IP Address"));
  TcxGridColumn* mac = view->CreateColumn(QStringLiteral("colMACAddress"), QStringLiteral("MAC Address"));
  // Wide enough for a whole address.
  const QFontMetrics metrics(grid->font());
  // For each address column, the width is a sample of its widest form measured in the grid's font,
  // plus 16 pixels.
  address->SetWidth(metrics.horizontalAdvance(QStringLiteral("000.000.000.000")) + 16);
  mac->SetWidth(metrics.horizontalAdvance(QStringLiteral("00-00-00-00-00-00")) + 16);
  view->CreateColumn(QStringLiteral("colEntryType"), QStringLiteral("Type"), TcxValueKind::Integer)->SetVisible(false);
  TcxGridColumn* retrieved =
      view->CreateColumn(QStringLiteral("colMACRetrieved"), QStringLiteral("MAC Retrieved"), TcxValueKind::Boolean);
  retrieved->SetVisible(false);
  retrieved->SetSortOrder(TcxSortOrder::Ascending);
  group->SetSortOrder(TcxSortOrder::Ascending);
  machine->SetSortOrder(TcxSortOrder::Ascending);
  // Each group row reads, for example, "MAC Retrieved: No" for rows whose value is false.
  retrieved->OnGetGroupText = [](const QVariant& Value, const QList<int>&) {
    return QStringLiteral("%1: %2").arg(QStringLiteral("MAC Retrieved"),
                                        Value.toBool() ? QStringLiteral("Yes") : QStringLiteral("No"));
  };
  // Grouping by the hidden column at level 0 splits the rows into retrieved and not-retrieved
  // groups.
  view->GroupByColumn(retrieved, 0);
  auto* macLayout = new QVBoxLayout(pane);
  macLayout->setContentsMargins(0, 0, 0, 0);
  macLayout->setSpacing(0);
  auto* macBar = new QWidget(pane);
  auto* macBarLayout = new QHBoxLayout(macBar);
  macBarLayout->setContentsMargins(4, 2, 4, 2);
  auto* description = new QLabel(QStringLiteral("Available machines with their MAC addresses"), macBar);
  description->setObjectName(QStringLiteral("tbMACAddrViewDescription"));
  macBarLayout->addWidget(description, 1);
  auto* macActions = new QWidget(macBar);
  macActions->setObjectName(QStringLiteral("tbMACAddrViewActions"));
  auto* macActionsLayout = new QHBoxLayout(macActions);
  macActionsLayout->setContentsMargins(0, 0, 0, 0);
  for (const char* name : {"aiRetrieveMACAddr", "aiExpandMACLinkView", "aiCollapseMACLinkView"}) {
    auto* button = new QToolButton(macActions);
    button->setObjectName(QLatin1String(name));
    // Each button shows the form's action, so it follows the action's text and enabled state.
    button->setDefaultAction(Form->Action(QLatin1String(name)));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    macActionsLayout->addWidget(button);
  }
  macBarLayout->addWidget(macActions);
  macLayout->addWidget(macBar);
  macLayout->addWidget(grid, 1);
  // Only machines have a row: the groups and networks of the entries stay
  // out of the grid.
  TcxGridColumn* entryType = view->ColumnByName(QStringLiteral("colEntryType"));
  // Moving, grouping or hiding a column updates the commands too.
  view->OnColumnPosChanged = [Form](TcxGridColumn*) { Form->UpdateActions(); };
  // The entry type column is looked up once and captured, so the filter reads each record's hidden
  // type value.
  view->SetRecordFilter(
      [view, entryType](int Record) { return view->RecordValue(Record, entryType).toInt() == netMachine; });
  // Full Expand and Full Collapse follow the rows the grid shows.
  QAbstractItemModel* macRows = view->Model();
  // Only reset, insert and remove are connected; a data change within existing rows does not
  // update the commands.
  QObject::connect(macRows, &QAbstractItemModel::modelReset, Form, &TShutdownMainForm5::UpdateActions);
  QObject::connect(macRows, &QAbstractItemModel::rowsInserted, Form, &TShutdownMainForm5::UpdateActions);
  QObject::connect(macRows, &QAbstractItemModel::rowsRemoved, Form, &TShutdownMainForm5::UpdateActions);
  return {pane, grid, view};
}

TMainWindowPanes::TFramePanes TMainWindowPanes::CreateFramePanes(QWidget* Form) {
  // The struct is value-initialized, so a frame pointer stays null when its frame is not made, as
  // Results is without a results manager.
  TFramePanes panes{};
  panes.ResultsPanel = NewPanel(Form, QStringLiteral("pnlTaskExecutionResults"));
  panes.ProgressPanel = NewPanel(Form, QStringLiteral("pnlProgressInfo"));
  panes.LogPanel = NewPanel(Form, QStringLiteral("pnlApplicationLog"));
  panes.SchedulePanel = NewPanel(Form, QStringLiteral("pnlData"));
  TClientExecutionResultsManager* results = TClientExecutionResultsManager::Instance();
  if (results) panes.Results = new TTaskExecutionResultsFrame(nullptr, results->GetDisplayController(), results);
  // Fill still lays out the panel when Results is null, leaving the panel empty.
  Fill(panes.ResultsPanel, panes.Results, QStringLiteral("TaskExecutionResultsFrame"));
  panes.Progress = new TOperationsProgressFrame;
  Fill(panes.ProgressPanel, panes.Progress, QStringLiteral("OperationsProgressFrame"));
  panes.Log = new TApplicationLogFrame;
  Fill(panes.LogPanel, panes.Log, QStringLiteral("ApplicationLogFrame"));
  panes.Schedule = new TShutdownSchedulerFrame;
  Fill(panes.SchedulePanel, panes.Schedule, QStringLiteral("ShutdownSchedulerFrame"));
  // Create runs after the frame is placed in its panel.
  panes.Schedule->Create();
  return panes;
}

QWidget* TMainWindowPanes::NewPanel(QWidget* Form, const QString& Name) {
  auto* panel = new QWidget(Form);
  panel->setObjectName(Name);
  return panel;
}

void TMainWindowPanes::Fill(QWidget* Panel, QWidget* Frame, const QString& Name) {
  auto* layout = new QVBoxLayout(Panel);
  layout->setContentsMargins(0, 0, 0, 0);
  if (Frame) {
    Frame->setObjectName(Name);
    layout->addWidget(Frame);
  }
}

TDockPanel* TMainWindowPanes::CreateDockPanel(TShutdownMainForm5* Form, QWidget* Source, const QString& Name,
                                              const QString& Text, int Picture) {
  // A pane may be made smaller than its content wants: the window fits
  // small screens.
  Source->setMinimumSize(50, 50);
  auto* pane = new TDockPanel(Name, Text, Form);
  pane->Wrap(Source);
  pane->SetImageIndex(Picture);
  return pane;
}

QString TMainWindowPanes::ShowCommandOf(const QString& Pane) {
  static const QHash<QString, QString> commands = {
      {QStringLiteral("dpNetwork"), QStringLiteral("aiHideShowNetworkPanel")},
      {QStringLiteral("dpMACAddrView"), QStringLiteral("aiHideShowMACAddrView")},
      {QStringLiteral("dpApplicationLog"), QStringLiteral("aiHideShowApplicationLogPanel")},
      {QStringLiteral("dpProgressInfo"), QStringLiteral("aiHideShowTaskManager")},
      {QStringLiteral("dpTaskExecutionResults"), QStringLiteral("aiHideShowTaskExecutionResults")},
  };
  // A pane name not in the table answers an empty QString.
  return commands.value(Pane);
}

void TMainWindowPanes::Toggle(TDockPanel* Panel) {
  // Any state but Hidden closes the panel; a hidden panel is shown and activated.
  if (Panel->DockingState() != TDockingState::Hidden)
    Panel->close();
  else
    Panel->ShowAndActivate();
}
