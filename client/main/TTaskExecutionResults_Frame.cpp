/*
 * Shows task execution results in one grid with two views, last run and all runs, both fed from
 * one row list through TResultRowsDataSource. Only the active view is attached to that data source
 * at any time. The constructor builds the actions, the header bar, the views, the detail memo and
 * the menus, then takes its starting state from the display controller and registers with it.
 * SetDataSet, DisplayedEventChanged and ResultsRefreshed refresh the views for new rows, a newly
 * displayed task and reloaded results. Selected run group rows supply the run ids sent for
 * deletion, and the memo shows the focused record's description.
 */
#include "TTaskExecutionResults_Frame.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Images_DataModule.h"
#include "MessageBox_Form.h"
#include "SkinUtils_Unit.h"
#include "TClientDatabaseManager_Unit.h"
#include "TClientExecutionResultsManager_Unit.h"
#include "TSkinManager_Unit.h"
#include "TAbstractAppDataBase_Unit.h"
#include "widgets/Grid.h"
#include "widgets/GridPopupMenu.h"
#include "widgets/ModalResult.h"
#include "widgets/SkinData.h"

namespace {

// These field names are shared by the data source, the columns and the deletion code, so a change
// here must match the stored rows' keys.
const QString kServerID = QStringLiteral("ServerID");
const QString kStartDate = QStringLiteral("StartDate");
const QString kStatus = QStringLiteral("Status");
const QString kStatusDescription = QStringLiteral("StatusDescription");
const QString kTimeOfCompletion = QStringLiteral("TimeOfCompletion");

// Timestamps are held as ISO text with milliseconds. A null value or text that does not parse
// gives an invalid QDateTime.
QDateTime DateOfTimestamp(const QVariant& Value) {
  if (Value.isNull()) return QDateTime();
  return QDateTime::fromString(Value.toString(), Qt::ISODateWithMs);
}

QIcon BarIcon(const QString& Name) {
  TImagesDM* images = ImagesDM();
  if (!images) return QIcon();
  // The icon index is the name's position in the bar image name list. An unknown name or a missing
  // image module gives an empty icon.
  const int index = static_cast<int>(TImagesDM::BarImageNames().indexOf(Name));
  return index >= 0 ? images->BarImages16.GetIcon(index) : QIcon();
}

}  // namespace

// --- TResultRowsDataSource ---

const QStringList& TResultRowsDataSource::FieldNames() {
  // GetValue treats an item id as an index into this list, so the list's order is part of every
  // column's binding.
  static const QStringList names{kServerID,
                                 kStartDate,
                                 QStringLiteral("OperationType"),
                                 QStringLiteral("MachinesCount"),
                                 QStringLiteral("ErrorsCount"),
                                 QStringLiteral("WarningsCount"),
                                 QStringLiteral("CancelCount"),
                                 kTimeOfCompletion,
                                 QStringLiteral("GroupName"),
                                 QStringLiteral("MachineName"),
                                 kStatus,
                                 kStatusDescription};
  return names;
}

// Rows not set means an empty grid rather than an error.
int TResultRowsDataSource::GetRecordCount() { return FRows ? static_cast<int>(FRows->size()) : 0; }

TcxDataRecordHandle TResultRowsDataSource::GetRecordHandleByIndex(int RecordIndex) {
  // The index plus one, so that no record's handle is null.
  return reinterpret_cast<TcxDataRecordHandle>(static_cast<quintptr>(RecordIndex) + 1);
}

QVariant TResultRowsDataSource::FieldValue(int RecordIndex, const QString& FieldName) const {
  // Out-of-range indexes or rows not set give a null variant.
  if (!FRows || RecordIndex < 0 || RecordIndex >= static_cast<int>(FRows->size())) return QVariant();
  return (*FRows)[static_cast<size_t>(RecordIndex)].value(FieldName);
}

QVariant TResultRowsDataSource::GetValue(TcxDataRecordHandle Record, int ItemID) {
  // Reverses the handle encoding: handle 1 is record 0, handle 5 is record 4.
  const int index = static_cast<int>(reinterpret_cast<quintptr>(Record)) - 1;
  const QString field = FieldNames().value(ItemID);
  // An item id outside FieldNames gives an empty field name and so a null value.
  if (field.isEmpty()) return QVariant();
  // Both date fields reach the grid as QDateTime, not as the stored text.
  if (field == kStartDate || field == kTimeOfCompletion) return DateOfTimestamp(FieldValue(index, field));
  // The description column is computed from the status and the stored text, so a record with no
  // description still shows something.
  if (field == kStatusDescription)
    return ResultDescriptionText(FieldValue(index, kStatus), FieldValue(index, kStatusDescription));
  return FieldValue(index, field);
}

// Example: description "Timeout" gives "Timeout". An empty description with status 0 gives the
// success sentence, and with status 2 or a null status it gives "<Unknown>".
QString ResultDescriptionText(const QVariant& Status, const QVariant& Description) {
  const QString text = Description.isNull() ? QString() : Description.toString();
  if (!text.isEmpty()) return text;
  if (Status.isNull() || Status.toInt() != 0) return QStringLiteral("<Unknown>");
  return QStringLiteral("The operation was completed successfully.");
}

// The successful count is derived. For example, 10 machines, 1 error, 2 warnings and 0 cancelled
// gives "Processed: 10 items (Successful: 7, Warnings: 2, Errors: 1, Cancel: 0)", and 1 machine
// drops the plural s.
QString RunGroupText(const QString& DateText, int Machines, int Errors, int Warnings, int Cancel) {
  return QStringLiteral("%1 - Processed: %2 item%3 (Successful: %4, Warnings: %5, Errors: %6, Cancel: %7)")
      .arg(DateText)
      .arg(Machines)
      .arg(Machines == 1 ? QString() : QStringLiteral("s"))
      .arg(Machines - Errors - Warnings - Cancel)
      .arg(Warnings)
      .arg(Errors)
      .arg(Cancel);
}

// --- TTaskExecutionResultsFrame ---

TTaskExecutionResultsFrame::TTaskExecutionResultsFrame(QWidget* Parent, TExecutionResultsDisplayController* Controller,
                                                       TClientExecutionResultsManager* Manager)
    : QWidget(Parent), FController(Controller), FManager(Manager) {
  // The build runs in a fixed order: actions, header bar, grid views and memo, menus, connections,
  // then the starting state. The overflow button's tab order is set last.
  setObjectName(QStringLiteral("TaskExecutionResultsFrame"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The actions.
  auto makeAction = [this](const QString& Name, const QString& Caption, const QString& Hint, const QString& Icon,
                           bool Checkable) {
    auto* action = new QAction(Caption, this);
    action->setObjectName(Name);
    if (!Hint.isEmpty()) action->setToolTip(Hint);
    if (!Icon.isEmpty()) action->setIcon(BarIcon(Icon));
    action->setCheckable(Checkable);
    return action;
  };
  aiShowAllResults = makeAction(QStringLiteral("aiShowAllResults"), QStringLiteral("Show all results"),
                                QStringLiteral("Show All Results"), QStringLiteral("BASEAPP_ExpandAll_"), true);
  aiShowLastResults = makeAction(QStringLiteral("aiShowLastResults"), QStringLiteral("Show last run results"),
                                 QStringLiteral("Show Last Run Results"), QStringLiteral("BASEAPP_Check_"), true);
  aiLinkWithScheduler = makeAction(QStringLiteral("aiLinkWithScheduler"), QStringLiteral("Link with selection"),
                                   QStringLiteral("Link with Selection"), QStringLiteral("BASEAPP_Home_"), true);
  aiDeleteResult = makeAction(QStringLiteral("aiDeleteResult"), QStringLiteral("Delete Results"),
                              QStringLiteral("Delete Results"), QStringLiteral("BASEAPP_Delete_"), false);
  aiExpandAll = makeAction(QStringLiteral("aiExpandAll"), QStringLiteral("Full Expand"),
                           QStringLiteral("Full Expand"), QStringLiteral("BASEAPP_ExpandAll_"), false);
  aiCollapseAll = makeAction(QStringLiteral("aiCollapseAll"), QStringLiteral("Full Collapse"),
                             QStringLiteral("Full Collapse"), QStringLiteral("BASEAPP_CollapseAll_"), false);
  aiShowDetailsPane = makeAction(QStringLiteral("aiShowDetailsPane"), QStringLiteral("Show Event Details Pane"),
                                 QStringLiteral("Show Event Details Pane"), QString(), true);
  aiWrapMessages = makeAction(QStringLiteral("aiWrapMessages"), QStringLiteral("Wrap Text"), QString(), QString(), true);
  // The group is exclusive, so checking one of the two show actions unchecks the other.
  ShowResultsGroup = new QActionGroup(this);
  ShowResultsGroup->addAction(aiShowLastResults);
  ShowResultsGroup->addAction(aiShowAllResults);

  // The header: the description, then the commands at the right end.
  HeaderBar = new QWidget(this);
  HeaderBar->setObjectName(QStringLiteral("HeaderBar"));
  auto* header = new QHBoxLayout(HeaderBar);
  header->setContentsMargins(4, 0, 0, 0);
  lblResultsDescription = new QLabel(HeaderBar);
  lblResultsDescription->setObjectName(QStringLiteral("lblResultsDescription"));
  lblResultsDescription->setTextFormat(Qt::PlainText);
  // An Ignored horizontal policy lets a long task caption be cut off instead of widening the
  // header past the pane.
  lblResultsDescription->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  header->addWidget(lblResultsDescription, 1);
  HeaderBarControls = new QToolBar(HeaderBar);
  HeaderBarControls->setObjectName(QStringLiteral("HeaderBarControls"));
  HeaderBarControls->setIconSize(QSize(16, 16));
  HeaderBarControls->addAction(aiLinkWithScheduler);
  HeaderBarControls->addSeparator();
  HeaderBarControls->addAction(aiShowLastResults);
  HeaderBarControls->addAction(aiShowAllResults);
  HeaderBarControls->addSeparator();
  HeaderBarControls->addAction(aiDeleteResult);
  HeaderBarControls->addSeparator();
  HeaderBarControls->addAction(aiExpandAll);
  HeaderBarControls->addAction(aiCollapseAll);
  // One Configuration menu serves three places: the header's drop-down and a submenu of both grid
  // menus.
  tbConfiguration = new QMenu(QStringLiteral("Configuration"), this);
  tbConfiguration->setObjectName(QStringLiteral("tbConfiguration"));
  tbConfiguration->addAction(aiShowDetailsPane);
  tbConfiguration->addAction(aiWrapMessages);
  auto* configuration = new QToolButton(HeaderBarControls);
  configuration->setObjectName(QStringLiteral("tbConfigurationButton"));
  configuration->setText(QStringLiteral("Configuration"));
  configuration->setMenu(tbConfiguration);
  // InstantPopup opens the menu on any click, because the button carries no action of its own.
  configuration->setPopupMode(QToolButton::InstantPopup);
  HeaderBarControls->addWidget(configuration);
  header->addWidget(HeaderBarControls, 0, Qt::AlignRight);
  // The bar's buttons are stops of Tab and Shift+Tab, as Configuration (a
  // tool button of its own) is: a tool bar makes the buttons of its actions
  // take no focus, and the keys reached none of them. In the order they
  // stand; a disabled or hidden one is no stop (Qt passes it by). The bar's
  // overflow button, shown only when the pane is too narrow for the bar, is
  // one too, at the bar's right end after the last button. Their look, size
  // and place stay; only a focused one shows the focus (after a key brought
  // it). The description label and the grid keep their place in the order.
  for (QAction* action : HeaderBarControls->actions())
    if (auto* button = qobject_cast<QToolButton*>(HeaderBarControls->widgetForAction(action))) {
      button->setFocusPolicy(Qt::TabFocus);
      button->installEventFilter(this);
    }
  // The tool bar's extension button is found as a direct child by the object name Qt gives it. It
  // may be absent, and everything below checks for that.
  auto* overflow = HeaderBarControls->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"),
                                                              Qt::FindDirectChildrenOnly);
  if (overflow) {
    overflow->setFocusPolicy(Qt::TabFocus);
    overflow->installEventFilter(this);
  }
  layout->addWidget(HeaderBar);

  // The grid with its two views, and the memo below it.
  grTaskResults = new TcxGrid(this);
  grTaskResults->setObjectName(QStringLiteral("grTaskResults"));
  // Both views come from CreateResultsView; the all-runs view adds _All to each column name.
  grTaskLastResultsView = CreateResultsView(QStringLiteral("grTaskLastResultsView"), false);
  grTaskAllResultsView = CreateResultsView(QStringLiteral("grTaskAllResultsView"), true);
  layout->addWidget(grTaskResults, 1);
  memDetailedMessage = new QPlainTextEdit(this);
  memDetailedMessage->setObjectName(QStringLiteral("memDetailedMessage"));
  memDetailedMessage->setReadOnly(true);
  // The memo keeps a fixed 32-pixel height with its scroll bar always shown, so long details
  // scroll instead of growing the pane.
  memDetailedMessage->setFixedHeight(32);
  memDetailedMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(memDetailedMessage);

  // The menus of the rows and of empty space.
  pmGrids = new QMenu(this);
  pmGrids->setObjectName(QStringLiteral("pmGrids"));
  pmGrids->addAction(aiDeleteResult);
  pmGrids->addSeparator();
  pmGrids->addAction(aiExpandAll);
  pmGrids->addAction(aiCollapseAll);
  pmGrids->addSeparator();
  pmGrids->addMenu(tbConfiguration);
  pmEmptySpace = new QMenu(this);
  pmEmptySpace->setObjectName(QStringLiteral("pmEmptySpace"));
  pmEmptySpace->addAction(aiExpandAll);
  pmEmptySpace->addAction(aiCollapseAll);
  pmEmptySpace->addSeparator();
  pmEmptySpace->addMenu(tbConfiguration);
  // In both views, hits on a cell or a group row open pmGrids, and hits on no element open
  // pmEmptySpace.
  auto* menus = new TcxGridPopupMenu(grTaskResults);
  for (TcxGridTableView* view : {grTaskLastResultsView, grTaskAllResultsView}) {
    menus->AddPopupMenu(pmGrids, view, ghtCell | ghtGroupRow);
    menus->AddPopupMenu(pmEmptySpace, view, ghtNone);
  }

  // Each show action passes itself as the sender, so ShowResultsChanged can tell which one was
  // clicked.
  connect(aiShowAllResults, &QAction::triggered, this, [this] { ShowResultsChanged(aiShowAllResults); });
  connect(aiShowLastResults, &QAction::triggered, this, [this] { ShowResultsChanged(aiShowLastResults); });
  connect(aiLinkWithScheduler, &QAction::triggered, this, [this] { LinkWithSchedulerChanged(); });
  connect(aiDeleteResult, &QAction::triggered, this, [this] { DeleteSelectedResults(); });
  // Expand and collapse act on whichever view is active when triggered.
  connect(aiExpandAll, &QAction::triggered, this, [this] { ActiveView()->FullExpand(); });
  connect(aiCollapseAll, &QAction::triggered, this, [this] { ActiveView()->FullCollapse(); });
  connect(aiShowDetailsPane, &QAction::triggered, this, [this](bool On) { SetShowDetailsPane(On); });
  connect(aiWrapMessages, &QAction::triggered, this, [this](bool On) { SetWrapMessages(On); });
  // The grid and each view's tree share eventFilter, which attaches the Del shortcut while one of
  // them has focus.
  grTaskResults->installEventFilter(this);
  for (TcxGridTableView* view : {grTaskLastResultsView, grTaskAllResultsView})
    view->TreeView()->installEventFilter(this);

  // Creation: the theme, wrapped texts and the memo; the buttons from the
  // controller; the data; the view of the form shown.
  if (TSkinManager* skins = SkinManager()) skins->AddListener(this);
  // The frame stays a skin listener until the destructor, and SkinChanged recolours the memo.
  // Wrapping and the details pane start on, and a loaded layout's pane settings may change them
  // later through the setters.
  SetWrapMessages(true);
  SetShowDetailsPane(true);
  // Without a controller, the frame shows last results and both flags are false.
  const bool all = FController && FController->GetShowAllResults();
  aiShowAllResults->setChecked(all);
  aiShowLastResults->setChecked(!all);
  aiLinkWithScheduler->setChecked(FController && FController->GetLinkWithScheduler());
  if (FController) FController->AddView(this);
  // Registration comes before this first ActivateView, which binds only the chosen view to the
  // data source.
  ActivateView(all ? grTaskAllResultsView : grTaskLastResultsView);
  lblResultsDescription->setText(QStringLiteral("No results available"));
  UpdateActions();
  // The overflow button after the bar's last one: set once the pane's
  // controls are all made (before, Qt leaves the order as it was).
  if (overflow) setTabOrder(configuration, overflow);
}

// Unregisters from the skin manager and the controller and detaches both views and the rows, so
// neither the views nor those services keep references into the frame as its members go.
TTaskExecutionResultsFrame::~TTaskExecutionResultsFrame() {
  if (TSkinManager* skins = SkinManager()) skins->RemoveListener(this);
  for (TcxGridTableView* view : {grTaskLastResultsView, grTaskAllResultsView}) {
    view->TreeView()->removeEventFilter(this);
    view->SetDataSource(nullptr);
  }
  grTaskResults->removeEventFilter(this);
  if (FController) FController->RemoveView(this);
  DataSource.SetRows(nullptr);
}

// Builds one results view: its columns bound to data source fields by item id, grouping by run and
// then machine group, its sort order, the run group caption, and its event hooks.
TcxGridTableView* TTaskExecutionResultsFrame::CreateResultsView(const QString& Name, bool AllRuns) {
  TcxGridTableView* view = grTaskResults->CreateView(Name);
  const QString suffix = AllRuns ? QStringLiteral("_All") : QString();
  auto column = [&](const QString& Name, const QString& Caption, const QString& Field, TcxValueKind Kind) {
    // Column names carry the view's suffix, for example clmnStatus_All in the all-runs view.
    // showEvent and RunColumn look columns up by these names.
    TcxGridColumn* c = view->CreateColumn(Name + suffix, Caption, Kind);
    c->SetItemID(TResultRowsDataSource::ItemID(Field));
    return c;
  };
  auto hide = [](TcxGridColumn* c) {
    c->SetVisible(false);
    c->SetOfferedInChooser(false);
  };
  // The server run id column is hidden and kept out of the column chooser. SelectedRunIDs reads
  // the id from the data source, not from this column.
  hide(column(QStringLiteral("clmnSrvRunID"), QString(), kServerID, TcxValueKind::Integer));
  TcxGridColumn* status = column(QStringLiteral("clmnStatus"), QString(), kStatus, TcxValueKind::ImageCombo);
  // The status column is fixed at 24 pixels wide and shows only the picture.
  status->SetWidth(24);
  status->SetMinWidth(24);
  status->SetCanSize(false);
  SetStatusPictures(status);
  TcxGridColumn* group =
      column(QStringLiteral("clmnGroupName"), QStringLiteral("Group"), QStringLiteral("GroupName"), TcxValueKind::Text);
  group->SetWidth(132);
  group->SetVisible(false);
  TcxGridColumn* machine = column(QStringLiteral("clmnMachineName"), QStringLiteral("Title"),
                                  QStringLiteral("MachineName"), TcxValueKind::Text);
  machine->SetWidth(132);
  TcxGridColumn* run = column(QStringLiteral("clmnStartDate"), QStringLiteral("Run"), kStartDate, TcxValueKind::DateTime);
  // The run column is hidden and cannot be moved, yet it still groups the rows at level 0.
  hide(run);
  run->SetCanMove(false);
  TcxGridColumn* description = column(QStringLiteral("clmnStatusDescription"), QStringLiteral("Description"),
                                      kStatusDescription, TcxValueKind::Text);
  description->SetWidth(400);
  hide(column(QStringLiteral("clmnMachinesCount"), QStringLiteral("Machines Count"), QStringLiteral("MachinesCount"),
              TcxValueKind::Integer));
  hide(column(QStringLiteral("clmnErrorsCount"), QStringLiteral("Errors Count"), QStringLiteral("ErrorsCount"),
              TcxValueKind::Integer));
  hide(column(QStringLiteral("clmnWarningsCount"), QStringLiteral("Warnings Count"), QStringLiteral("WarningsCount"),
              TcxValueKind::Integer));
  hide(column(QStringLiteral("clmnCancelCount"), QStringLiteral("Cancel Count"), QStringLiteral("CancelCount"),
              TcxValueKind::Integer));
  column(QStringLiteral("clmnTimeOfCompletion"), QStringLiteral("Time"), kTimeOfCompletion, TcxValueKind::DateTime)
      ->SetWidth(187);

  // Grouped by run, then by machine group; sorted by run, then by group
  // and machine (last run) or by machine and group (all runs).
  run->SetGroupIndex(0);
  group->SetGroupIndex(1);
  // The all-runs view lists the newest run first, and the last-run view sorts runs ascending.
  run->SetSortOrder(AllRuns ? TcxSortOrder::Descending : TcxSortOrder::Ascending);
  if (AllRuns) {
    machine->SetSortOrder(TcxSortOrder::Ascending);
    group->SetSortOrder(TcxSortOrder::Ascending);
  } else {
    group->SetSortOrder(TcxSortOrder::Ascending);
    machine->SetSortOrder(TcxSortOrder::Ascending);
  }
  run->SetCanGroup(false);
  // The caption reads the counts from the group's first record only. For example, a group of
  // records {4, 5, 6} takes MachinesCount and the others from record 4.
  run->OnGetGroupText = [this, run](const QVariant& Value, const QList<int>& Records) -> QString {
    // A group with no records gets an empty caption.
    if (Records.isEmpty()) return QString();
    const int first = Records.first();
    auto count = [&](const char* Field) { return DataSource.FieldValue(first, QLatin1String(Field)).toInt(); };
    return RunGroupText(run->DisplayText(Value), count("MachinesCount"), count("ErrorsCount"),
                        count("WarningsCount"), count("CancelCount"));
  };

  view->SetReadOnly(true);
  view->SetMultiSelect(true);
  view->SetCellEndEllipsis(true);
  view->SetCellAutoHeight(true);
  view->SetGroupByBoxVisible(false);
  view->SetEmptyText(QStringLiteral("There are no results to display"));
  view->SetGroupRowsBold(true);
  // Both views report focus changes, but FocusedRowChanged acts only for the active view.
  view->OnFocusedRowChanged = [this, view](const QModelIndex&, const QModelIndex&) { FocusedRowChanged(view); };
  view->OnSelectionChanged = [this](TcxGridTableView*) { UpdateActions(); };
  // StatusColumnMoved acts only on the last-run view's status column and ignores every other
  // column.
  view->OnColumnPosChanged = [this](TcxGridColumn* Column) { StatusColumnMoved(Column); };
  return view;
}

void TTaskExecutionResultsFrame::SetStatusPictures(TcxGridColumn* Status) {
  TImagesDM* images = ImagesDM();
  // Status values 0 to 3 map to the picture at the same index. Without the image module the items
  // get no pictures, and showEvent supplies them later.
  Status->SetImageComboItems({{0, 0, QStringLiteral("Success")},
                              {1, 1, QStringLiteral("Warning")},
                              {2, 2, QStringLiteral("Error")},
                              {3, 3, QStringLiteral("Cancel")}},
                             images ? &images->SmallExecutionResults : nullptr);
}

void TTaskExecutionResultsFrame::showEvent(QShowEvent* Event) {
  // The program makes its pictures after its main window: a status column
  // made before them would show its descriptions ("S...") in a column
  // as wide as a picture.
  for (TcxGridTableView* view : {grTaskLastResultsView, grTaskAllResultsView})
    for (const QString& name : {QStringLiteral("clmnStatus"), QStringLiteral("clmnStatus_All")})
      if (TcxGridColumn* status = view->ColumnByName(name); status && !status->ComboImages()) SetStatusPictures(status);
  // The pictures are set before the base show handling runs, and a status column that already has
  // pictures is left as it is.
  QWidget::showEvent(Event);
}

// The all-runs view's run column carries the _All suffix, and any other view is given the plain
// name.
TcxGridColumn* TTaskExecutionResultsFrame::RunColumn(const TcxGridTableView* View) const {
  return View->ColumnByName(View == grTaskAllResultsView ? QStringLiteral("clmnStartDate_All")
                                                         : QStringLiteral("clmnStartDate"));
}

TcxGridTableView* TTaskExecutionResultsFrame::ActiveView() const {
  // Any active view other than the all-runs view counts as the last-run view.
  return grTaskResults->ActiveView() == grTaskAllResultsView ? grTaskAllResultsView : grTaskLastResultsView;
}

void TTaskExecutionResultsFrame::ActivateView(TcxGridTableView* View) {
  TcxGridTableView* other = View == grTaskAllResultsView ? grTaskLastResultsView : grTaskAllResultsView;
  // Detaching the other view first keeps exactly one view bound to the data source.
  other->SetDataSource(nullptr);
  View->SetDataSource(&DataSource);
  grTaskResults->SetActiveView(View);
  UpdateActions();
}

// Rows is kept as a pointer in the data source, and DataChanged makes the bound view read it
// again.
void TTaskExecutionResultsFrame::SetDataSet(const TResultRows* Rows) {
  DataSource.SetRows(Rows);
  DataSource.DataChanged();
}

void TTaskExecutionResultsFrame::DisplayedEventChanged(const TDisplayedEventData* Data) {
  const bool all = FController && FController->GetShowAllResults();
  // The view is chosen again from the controller's show-all flag. A null Data shows the no-results
  // text instead of a task caption.
  ActivateView(all ? grTaskAllResultsView : grTaskLastResultsView);
  lblResultsDescription->setText(Data ? QStringLiteral("Execution results for '%1' task").arg(Data->Caption)
                                      : QStringLiteral("No results available"));
}

void TTaskExecutionResultsFrame::ResultsRefreshed() {
  DataSource.DataChanged();
  TcxGridTableView* view = ActiveView();
  QAbstractItemModel* model = view->Model();
  // With at least one record, the first row is focused and made the only selection. The view then
  // collapses to its top group rows, and the memo and actions follow the new focus.
  if (view->RecordCount() > 0 && model && model->rowCount() > 0) {
    const QModelIndex first = model->index(0, 0);
    view->SetFocusedRow(first);
    if (QItemSelectionModel* selection = view->TreeView()->selectionModel())
      selection->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  view->FullCollapse();
  FocusedRowChanged(view);
  UpdateActions();
}

void TTaskExecutionResultsFrame::SkinChanged(const QString&) {
  QPalette palette = memDetailedMessage->palette();
  // Without a user skin, or when the skin colour is not valid, the memo falls back to the
  // application's base colour.
  const QColor content = GetUserSkin() ? TColorToQColor(GetSkinColor(QStringLiteral("ContentColor"))) : QColor();
  palette.setColor(QPalette::Base, content.isValid() ? content : QApplication::palette().color(QPalette::Base));
  memDetailedMessage->setPalette(palette);
}

void TTaskExecutionResultsFrame::SetShowDetailsPane(bool Value) {
  memDetailedMessage->setVisible(Value);
  // The action's check state holds the setting: GetShowDetailsPane reads it rather than the memo's
  // visibility, which is false while the frame itself is hidden.
  aiShowDetailsPane->setChecked(Value);
}

bool TTaskExecutionResultsFrame::GetShowDetailsPane() const { return aiShowDetailsPane->isChecked(); }

void TTaskExecutionResultsFrame::SetWrapMessages(bool Value) {
  // Wrapping is applied to both views, so switching views keeps the setting.
  grTaskLastResultsView->SetCellAutoHeight(Value);
  grTaskAllResultsView->SetCellAutoHeight(Value);
  aiWrapMessages->setChecked(Value);
}

bool TTaskExecutionResultsFrame::GetWrapMessages() const { return aiWrapMessages->isChecked(); }

// Each view's layout can be stored to an ini file or a stream; the layout record uses the stream
// forms.
void TTaskExecutionResultsFrame::SaveLastResultViewToFile(const QString& FileName) const {
  grTaskLastResultsView->StoreToIniFile(FileName);
}
void TTaskExecutionResultsFrame::SaveLastResultViewToStream(QIODevice* Stream) const {
  grTaskLastResultsView->StoreToStream(Stream);
}
void TTaskExecutionResultsFrame::SaveAllResultsViewToFile(const QString& FileName) const {
  grTaskAllResultsView->StoreToIniFile(FileName);
}
void TTaskExecutionResultsFrame::SaveAllResultsViewToStream(QIODevice* Stream) const {
  grTaskAllResultsView->StoreToStream(Stream);
}
void TTaskExecutionResultsFrame::LoadLastResultViewFromFile(const QString& FileName) {
  grTaskLastResultsView->RestoreFromIniFile(FileName);
}
void TTaskExecutionResultsFrame::LoadLastResultViewFromStream(QIODevice* Stream) {
  grTaskLastResultsView->RestoreFromStream(Stream);
}
void TTaskExecutionResultsFrame::LoadAllResultsViewFromFile(const QString& FileName) {
  grTaskAllResultsView->RestoreFromIniFile(FileName);
}
void TTaskExecutionResultsFrame::LoadAllResultsViewFromStream(QIODevice* Stream) {
  grTaskAllResultsView->RestoreFromStream(Stream);
}

bool TTaskExecutionResultsFrame::IsCacheOpen() const {
  TClientDatabaseManager* databases = ClientDatabaseManager();
  // The cache counts as closed when there is no database manager, no cache database, or the cache
  // is not open.
  return databases && databases->GetCacheDatabase() && databases->GetCacheDatabase()->IsOpen();
}

std::vector<int> TTaskExecutionResultsFrame::SelectedRunIDs() const {
  std::vector<int> ids;
  TcxGridTableView* view = ActiveView();
  // Only group rows at the run column's group level count. Records and machine-group rows in the
  // selection are skipped.
  const int runLevel = RunColumn(view)->GroupIndex();
  view->BeginUpdate();
  for (const QModelIndex& row : view->SelectedRows()) {
    if (!view->IsGroupRow(row) || view->GroupLevel(row) != runLevel) continue;
    const QList<int> records = view->GroupRecords(row);
    if (records.isEmpty()) continue;
    // A run's id comes from its group's first record. A null id is skipped, and a run met twice is
    // listed once.
    const QVariant id = DataSource.FieldValue(records.first(), kServerID);
    if (id.isNull()) continue;
    if (std::find(ids.begin(), ids.end(), id.toInt()) == ids.end()) ids.push_back(id.toInt());
  }
  view->EndUpdate();
  return ids;
}

void TTaskExecutionResultsFrame::UpdateActions() {
  const bool open = IsCacheOpen();
  for (QAction* action : {aiShowAllResults, aiShowLastResults, aiLinkWithScheduler}) action->setEnabled(open);
  // Delete needs the cache open and at least one selected run group row; selecting only records
  // leaves it disabled.
  aiDeleteResult->setEnabled(open && !SelectedRunIDs().empty());
}

bool TTaskExecutionResultsFrame::ConfirmDeletion() {
  // Only Yes proceeds; any other result of the box returns false.
  return TMessageBoxForm::ShowMessageBox(QStringLiteral("Are you sure you want to delete the selected results?"),
                                         QStringLiteral("Delete Results"), 2, {mbYes, mbNo},
                                         QStringLiteral("BASEAPP_Delete_32")) == mrYes;
}

void TTaskExecutionResultsFrame::DeleteSelectedResults() {
  if (!ConfirmDeletion()) return;
  // The ids are read after the dialog closes, from the selection as it stands then.
  const std::vector<int> ids = SelectedRunIDs();
  // Without a manager or a controller, nothing is deleted even after confirmation.
  if (FManager && FController) FManager->DeleteResults(FController->GetDisplayedTaskID(), ids);
}

void TTaskExecutionResultsFrame::ShowResultsChanged(QAction* Sender) {
  // Example: clicking Show all while it is now checked gives all. Clicking Show last leaves it
  // checked in the exclusive group, so the result is last. Show last becoming unchecked also
  // selects all.
  const bool all = (Sender == aiShowAllResults && aiShowAllResults->isChecked()) ||
                   (Sender == aiShowLastResults && !aiShowLastResults->isChecked());
  if (FController) FController->SetShowAllResults(all);
  ActivateView(all ? grTaskAllResultsView : grTaskLastResultsView);
  // ResultsRefreshed then focuses the first row of the newly active view and updates the memo and
  // actions.
  ResultsRefreshed();
}

void TTaskExecutionResultsFrame::LinkWithSchedulerChanged() {
  if (!FController) return;
  FController->SetLinkWithScheduler(aiLinkWithScheduler->isChecked());
  // Turning the link off only stores the flag. Turning it on shows the task selected in the
  // schedule, or nothing when zero or several tasks are selected.
  if (!FController->GetLinkWithScheduler()) return;
  const std::vector<TDisplayedEventData> selected =
      FScheduleSelection ? FScheduleSelection() : std::vector<TDisplayedEventData>();
  FController->SetDisplayedEvent(selected.size() == 1 ? &selected.front() : nullptr);
}

void TTaskExecutionResultsFrame::FocusedRowChanged(TcxGridTableView* View) {
  // Notices from the inactive view are ignored, because it is not bound to the data source.
  if (View != ActiveView()) return;
  const QModelIndex row = View->FocusedRow();
  // No focused row, or a row whose record index is negative, clears the memo.
  const int record = row.isValid() ? View->RowRecordIndex(row) : -1;
  memDetailedMessage->setPlainText(record < 0 ? QString()
                                              : ResultDescriptionText(DataSource.FieldValue(record, kStatus),
                                                                      DataSource.FieldValue(record, kStatusDescription)));
}

void TTaskExecutionResultsFrame::StatusColumnMoved(TcxGridColumn* Column) {
  if (Column != grTaskLastResultsView->ColumnByName(QStringLiteral("clmnStatus"))) return;
  // The caption Status appears only while the column is grouped, and it is blank again once the
  // grouping is removed.
  Column->SetCaption(Column->GroupIndex() != -1 ? QStringLiteral("Status") : QString());
  grTaskLastResultsView->RefreshValues();
}

bool TTaskExecutionResultsFrame::eventFilter(QObject* Watched, QEvent* Event) {
  // A focused button of the header bar: Return and Enter press it as Space
  // does (a tool button takes only Space), once per press, not again while
  // the key is held; a window shortcut of those keys gives way to it. Its
  // other keys and its focus changes stay its own: Del means nothing there
  // (its shortcut stands only while the grid has the focus).
  if (auto* button = qobject_cast<QToolButton*>(Watched); button && button->parentWidget() == HeaderBarControls) {
    // Keypad Enter carries KeypadModifier, which is masked out so it counts as unmodified. Any
    // other modifier leaves the key to the button.
    if (Event->type() == QEvent::KeyPress || Event->type() == QEvent::ShortcutOverride) {
      auto* key = static_cast<QKeyEvent*>(Event);
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
          (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        key->accept();
        if (Event->type() == QEvent::KeyPress && !key->isAutoRepeat()) button->click();
        return true;
      }
    }
    return QWidget::eventFilter(Watched, Event);
  }
  // The grid: Del deletes the selected runs while it has the focus.
  if (Event->type() == QEvent::FocusIn) aiDeleteResult->setShortcut(QKeySequence(Qt::Key_Delete));
  if (Event->type() == QEvent::FocusOut) aiDeleteResult->setShortcut(QKeySequence());
  return QWidget::eventFilter(Watched, Event);
}

