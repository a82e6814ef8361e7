/*
 * Shows an application log as a tree, with a source list that picks the server or the client data
 * source, a read-only details box holding the focused entry's message, and one set of actions
 * shared by the toolbar and the context menu. The data sources are handed in per list item and
 * kept in two slots. The tree shows only the slot whose item is current, so a source set for the
 * other item waits until the user switches. The chosen item is read from the application settings
 * at construction and written back and saved on each later change.
 */
#include "TApplicationLog_Frame.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include "GraphicUtils_Unit.h"
#include "Images_DataModule.h"
#include "MessageBox_Form.h"
#include "Preferences_Form.h"
#include "SkinUtils_Unit.h"
#include "TApplicationRegistry_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TClearClientLogCommand_Unit.h"
#include "TClientLogManager_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TSkinManager_Unit.h"
#include "VistaGraphicUtils_Unit.h"
#include "widgets/VirtualTreeList.h"

namespace {

// The settings key and its value hold the index of the chosen source item.
const QString kSettingsKey = QStringLiteral("Application Log");
const QString kDisplayType = QStringLiteral("DisplayType");
const QString kConfigurationGroup = QStringLiteral("Application Log Configuration");

// Item indexes of the tree's columns, which the data sources answer to.
enum { colOperation, colMessage, colDate, colMessageType, colID, colParentID };

QIcon IconOf(const QString& Name) {
  QIcon icon;
  LoadIconFromResource(icon, Name, 16);
  return icon;
}

// An action with no Picture gets no icon.
QAction* NewAction(QObject* Owner, const QString& Name, const QString& Caption, const QString& Picture = QString()) {
  auto* action = new QAction(Caption, Owner);
  action->setObjectName(Name);
  if (!Picture.isEmpty()) action->setIcon(IconOf(Picture));
  return action;
}

}  // namespace

TApplicationLogFrame::TApplicationLogFrame(QWidget* Owner) : QFrame(Owner) {
  setObjectName(QStringLiteral("TApplicationLogFrame"));
  // The tree comes first because the actions' handlers act on it. The actions come next because
  // the bars and popup add them, and SetWrapText needs both the tree and FWrap.
  CreateTree();
  CreateActions();
  CreateBars();

  FDetails = new QPlainTextEdit(this);
  FDetails->setObjectName(QStringLiteral("memDetailedMessage"));
  FDetails->setReadOnly(true);
  FDetails->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FDetails->setFixedHeight(ScaleByDPI(32));

  auto* bars = new QHBoxLayout;
  bars->setContentsMargins(0, 0, 0, 0);
  bars->setSpacing(0);
  bars->addWidget(FSourceBar);
  // The controls keep to the right end of the bar row.
  bars->addStretch(1);
  bars->addWidget(FControlsBar);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addLayout(bars);
  layout->addWidget(FLog, 1);
  layout->addWidget(FDetails);

  // Without a skin manager, SkinChanged runs once here, so the details box still gets its white
  // default base.
  if (TSkinManager* skins = SkinManager())
    skins->AddListener(this);
  else
    SkinChanged(QString());
  // Both start on. Each setter changes the widget and the action's check state together.
  SetWrapText(true);
  SetShowDetailsPane(true);

  // The item indexes come from the count before each add, so on an empty list Server is 0 and
  // Client is 1, matching the two data-source slots.
  FServerItemIndex = FSource->count();
  FSource->addItem(QStringLiteral("Server"));
  FClientItemIndex = FSource->count();
  FSource->addItem(QStringLiteral("Client"));
  // This stays 0, the Server item, when there are no settings or no key.
  std::int32_t displayType = 0;
  if (TBaseApplication* app = Application(); app && app->Settings)
    if (TAppRegistryKey* key = app->Settings->FindKey(kSettingsKey)) key->ReadInteger(kDisplayType, displayType);
  // A value that names no item leaves the list without a choice, as an
  // index out of range does; the tree then stays empty.
  {
    // Nothing sets a data source here, so the tree stays empty until SetItemSource fills the
    // current item's slot.
    const QSignalBlocker quiet(FSource);
    FSource->setCurrentIndex(displayType >= 0 && displayType < FSource->count() ? displayType : -1);
  }
  // Connected only after the restore, so restoring the choice does not write it back to the
  // settings.
  connect(FSource, &QComboBox::currentIndexChanged, this, [this] { cbAppLogSourceChange(); });
}

// The tree outlives this body as a child widget. Dropping its callbacks and data source first
// stops it from calling into this frame or reading a source during teardown.
TApplicationLogFrame::~TApplicationLogFrame() {
  if (TSkinManager* skins = SkinManager()) skins->RemoveListener(this);
  FLog->OnDataChanged = nullptr;
  FLog->OnFocusedNodeChanged = nullptr;
  FLog->SetDataSource(nullptr);
}

void TApplicationLogFrame::CreateTree() {
  FLog = new TcxVirtualTreeListEx(this);
  FLog->setObjectName(QStringLiteral("tvLog"));
  FOperationColumn = FLog->CreateColumn(QStringLiteral("tvLogOperation"), QStringLiteral("Title"));
  FMessageColumn = FLog->CreateColumn(QStringLiteral("tvLogMessage"), QStringLiteral("Description"));
  FDateColumn = FLog->CreateColumn(QStringLiteral("tvLogDate"), QStringLiteral("Time"), TcxValueKind::DateTime);
  // These hidden integer columns are read by index. The message type picks each node's image.
  for (const QString& name : {QStringLiteral("tvLogMessageType"), QStringLiteral("tvLogID"), QStringLiteral("tvLogParentID")})
    FLog->CreateColumn(name, QString(), TcxValueKind::Integer)->SetVisible(false);
  // Every column is read-only, and editing is also turned off below, so the log can only be
  // viewed.
  for (int index = 0; index < FLog->ColumnCount(); ++index) FLog->Column(index)->SetReadOnly(true);
  FOperationColumn->SetWidth(ScaleByDPI(200));
  FMessageColumn->SetWidth(ScaleByDPI(320));
  // Wide enough for a whole date and time on one line.
  FDateColumn->SetWidth(GetTextWidth(FLog->font(), QStringLiteral("00.00.0000 00:00:00")) + ScaleByDPI(24));
  // With a descending sort on the date column, the newest entries come first.
  FDateColumn->SetSortOrder(TcxSortOrder::Descending);
  FLog->SetMultiSelect(true);
  FLog->SetCellEndEllipsis(true);
  FLog->SetShowRoot(false);
  FLog->SetEditing(false);
  FLog->SetColumnCustomizing(false);
  FLog->SetDragging(true);
  if (TImagesDM* images = ImagesDM()) FLog->SetImages(&images->SmallExecutionResults);
  FLog->OnGetNodeImageIndex = [this](const QModelIndex& Node) { return tvLogGetNodeImageIndex(Node); };
  FLog->OnFocusedNodeChanged = [this](const QModelIndex&, const QModelIndex&) { tvLogFocusedNodeChanged(); };
  FLog->OnDataChanged = [this] { tlApplicationLogDataChanged(); };
  // The position is in viewport coordinates, so it is mapped from the viewport to global
  // coordinates for the popup.
  FLog->OnContextMenu = [this](const QPoint& Position, const QModelIndex&) {
    FPopup->popup(FLog->viewport()->mapToGlobal(Position));
  };
}

void TApplicationLogFrame::CreateActions() {
  FClear = NewAction(this, QStringLiteral("aiClearApplicationLog"), QStringLiteral("Clear"), QStringLiteral("BASEAPP_Eraser_16"));
  FExpand = NewAction(this, QStringLiteral("aiFullExpand"), QStringLiteral("Full Expand"), QStringLiteral("BASEAPP_ExpandAll_16"));
  FCollapse =
      NewAction(this, QStringLiteral("aiFullCollapse"), QStringLiteral("Full Collapse"), QStringLiteral("BASEAPP_CollapseAll_16"));
  // Configure has no picture; its tooltip drops the trailing dots of its caption.
  FConfigure = NewAction(this, QStringLiteral("aiConfigureAppLog"), QStringLiteral("Configure Application Log..."));
  FConfigure->setToolTip(QStringLiteral("Configure Application Log"));
  FWrap = NewAction(this, QStringLiteral("aiWrapLogMessages"), QStringLiteral("Wrap Text"), QStringLiteral("BASEAPP_WrapText_16"));
  FWrap->setCheckable(true);
  FShowDetails = NewAction(this, QStringLiteral("aiShowDetailsPane"), QStringLiteral("Show Event Details Pane"));
  FShowDetails->setCheckable(true);
  connect(FClear, &QAction::triggered, this, [this] { aiClearApplicationLogExecute(); });
  connect(FExpand, &QAction::triggered, this, [this] { FLog->FullExpand(); });
  connect(FCollapse, &QAction::triggered, this, [this] { FLog->FullCollapse(); });
  connect(FConfigure, &QAction::triggered, this, [this] { aiConfigureAppLogExecute(); });
  // For a checkable action, triggered carries the new check state, which goes straight to the
  // setter.
  connect(FWrap, &QAction::triggered, this, [this](bool Checked) { SetWrapText(Checked); });
  connect(FShowDetails, &QAction::triggered, this, [this](bool Checked) { SetShowDetailsPane(Checked); });
  // The actions belong to the frame, so that their keys and the automation
  // channel reach them with the pane.
  addActions({FClear, FExpand, FCollapse, FConfigure, FWrap, FShowDetails});

  FPopup = new QMenu(this);
  FPopup->setObjectName(QStringLiteral("pmLog"));
  FPopup->addAction(FClear);
  FPopup->addSeparator();
  FPopup->addAction(FExpand);
  FPopup->addAction(FCollapse);
  // Configuration is a submenu holding the configure command and the two check toggles, so they
  // stay off the toolbar.
  QMenu* configuration = FPopup->addMenu(QStringLiteral("Configuration"));
  configuration->setObjectName(QStringLiteral("pmLogConfiguration"));
  configuration->addAction(FConfigure);
  configuration->addSeparator();
  configuration->addAction(FShowDetails);
  configuration->addAction(FWrap);
}

void TApplicationLogFrame::CreateBars() {
  FSourceBar = new QToolBar(QStringLiteral("Application Log"), this);
  FSourceBar->setObjectName(QStringLiteral("barApplicationLog"));
  FSourceLabel = new QLabel(QStringLiteral("This view contains all tasks results and other application events for:"), FSourceBar);
  FSourceLabel->setObjectName(QStringLiteral("lblAppLogSource"));
  FSourceLabel->setTextFormat(Qt::PlainText);
  FSourceLabel->setContentsMargins(ScaleByDPI(4), 0, ScaleByDPI(4), 0);
  FSource = new QComboBox(FSourceBar);
  FSource->setObjectName(QStringLiteral("cbAppLogSource"));
  // The list's designed width, or more where the font needs it.
  FSource->setMinimumWidth(ScaleByDPI(56));
  FSource->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  FSourceBar->addWidget(FSourceLabel);
  FSourceBar->addWidget(FSource);
  // A squeezed bar would hide the source list in its overflow menu: the
  // bars keep their full width and the frame grows instead.
  FSourceBar->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);

  FControlsBar = new QToolBar(QStringLiteral("Application Log Controls"), this);
  FControlsBar->setObjectName(QStringLiteral("barApplicationLogControls"));
  // Text beside icon keeps the captions Clear, Full Expand and Full Collapse visible on the bar.
  FControlsBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  FControlsBar->addAction(FClear);
  FControlsBar->addSeparator();
  FControlsBar->addAction(FExpand);
  FControlsBar->addAction(FCollapse);
  FControlsBar->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

// Only items 0 and 1 have slots. Any other index, such as -1 when no item is chosen, gives null,
// which empties the tree.
TcxTreeListCustomDataSource* TApplicationLogFrame::ItemSource(int ItemIndex) const {
  return ItemIndex >= 0 && ItemIndex < 2 ? FItemSources[ItemIndex] : nullptr;
}

// The source is stored even when its item is not current. It is handed to the tree right away only
// when the item is current, otherwise later by cbAppLogSourceChange.
void TApplicationLogFrame::SetItemSource(int ItemIndex, TcxTreeListCustomDataSource* Source) {
  FItemSources[ItemIndex] = Source;
  if (FSource->currentIndex() == ItemIndex) FLog->SetDataSource(Source);
}

void TApplicationLogFrame::SetServerLogDataSource(TcxTreeListCustomDataSource* Source) {
  SetItemSource(FServerItemIndex, Source);
}

void TApplicationLogFrame::SetClientLogDataSource(TcxTreeListCustomDataSource* Source) {
  SetItemSource(FClientItemIndex, Source);
}

void TApplicationLogFrame::cbAppLogSourceChange() {
  const int index = FSource->currentIndex();
  // No choice (-1) changes nothing and saves nothing.
  if (index < 0) return;
  FLog->SetDataSource(ItemSource(index));
  TBaseApplication* app = Application();
  if (!app || !app->Settings) return;
  // The choice is saved at once, so the next start restores the same source.
  app->Settings->OpenKey(kSettingsKey)->WriteInteger(kDisplayType, index);
  if (app->RegistryManager) app->RegistryManager->Save();
}

void TApplicationLogFrame::tlApplicationLogDataChanged() {
  const QModelIndexList top = FLog->NodeChildren(QModelIndex());
  // After each data change, focus moves to the first top-level node when there is one.
  if (!top.isEmpty()) FLog->SetFocusedNode(top.first());
  // The focused entry's text may have changed with the data.
  tvLogFocusedNodeChanged();
}

void TApplicationLogFrame::tvLogFocusedNodeChanged() {
  const QModelIndex focused = FLog->FocusedNode();
  // With no focused node, the details box is cleared.
  FDetails->setPlainText(focused.isValid() ? FLog->NodeValue(focused, colMessage).toString() : QString());
}

int TApplicationLogFrame::tvLogGetNodeImageIndex(const QModelIndex& Node) const {
  const QVariant type = FLog->NodeValue(Node, colMessageType);
  // A node with no message type gets -1, so no image is drawn.
  return type.isValid() ? type.toInt() : -1;
}

void TApplicationLogFrame::aiClearApplicationLogExecute() {
  const int index = FSource->currentIndex();
  if (index < 0) return;
  // The item's own text goes into the prompt; for example "Server" gives "Clear Server Application
  // Log".
  const QString source = FSource->itemText(index);
  if (TMessageBoxForm::ShowMessageBox(
          QStringLiteral("Are you sure you want to clear the %1 Application Log?").arg(source),
          QStringLiteral("Clear %1 Application Log").arg(source), 1, {mbYes, mbNo},
          QStringLiteral("BASEAPP_Eraser_32")) != mrYes)
    return;
  // The server log is cleared through the log manager. The client log is cleared by running a
  // clear command through the operations manager.
  if (index == FServerItemIndex) {
    if (TClientLogManager* log = ClientLogManager()) log->ClearServerLog();
  } else if (TOperationsManager* operations = TOperationsManager::Instance()) {
    operations->ExecuteOperation(new TClearClientLogCommand, false);
  }
}

// Opens the preferences at the application log's configuration group.
void TApplicationLogFrame::aiConfigureAppLogExecute() { ShowPreferences(kConfigurationGroup); }

void TApplicationLogFrame::SetShowDetailsPane(bool Value) {
  // Showing or hiding the box also sets the check, so a call from code keeps the menu toggle in
  // step.
  FDetails->setVisible(Value);
  FShowDetails->setChecked(Value);
}

// The check state is read back as the pane's state; the widget is not queried.
bool TApplicationLogFrame::GetShowDetailsPane() const { return FShowDetails->isChecked(); }

void TApplicationLogFrame::SetWrapText(bool Value) {
  // Wrapping is done by letting cells grow in height. The action's check mirrors it.
  FLog->SetCellAutoHeight(Value);
  FWrap->setChecked(Value);
}

bool TApplicationLogFrame::GetWrapText() const { return FWrap->isChecked(); }

void TApplicationLogFrame::SkinChanged(const QString&) {
  // The skin's content colour becomes the details box background, with white used when the skin
  // gives no valid colour. The skin name passed in is not used.
  const QColor color = TColorToQColor(GetSkinColor(QStringLiteral("ContentColor")));
  QPalette palette = FDetails->palette();
  palette.setColor(QPalette::Base, color.isValid() ? color : QColor(Qt::white));
  FDetails->setPalette(palette);
}

// The layout is stored and restored by the tree, to and from an INI file or a stream.
void TApplicationLogFrame::StoreToIniFile(const QString& FileName) const { FLog->StoreToIniFile(FileName); }
void TApplicationLogFrame::RestoreFromIniFile(const QString& FileName) { FLog->RestoreFromIniFile(FileName); }
void TApplicationLogFrame::StoreToStream(QIODevice* Stream) const { FLog->StoreToStream(Stream); }
void TApplicationLogFrame::RestoreFromStream(QIODevice* Stream) { FLog->RestoreFromStream(Stream); }
