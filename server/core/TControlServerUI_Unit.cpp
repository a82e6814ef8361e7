/*
 * Builds the server's diagnostic window: two database path edits with Browse, Open and Close
 * buttons, a list of open client connections, and test and cancel buttons. Connection and database
 * listeners may be called on any thread, so they only record ids and paths under FLock and set
 * FChanged. A one-second timer on the window's thread then copies that state into the widgets.
 * Opening and closing databases goes through actions that hand the work to background runners.
 * Closing the window first stops the UI server thread.
 */
#include "TControlServerUI_Unit.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

#include "TBaseDatabaseManager_Unit.h"
#include "TClientConnectionsManager_Unit.h"
#include "TDusklaneServerApplication_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TControlServerUIActions_Unit.h"
#include "TUIServerThread_Unit.h"
#include "TInterface_Unit.h"
#include "widgets/BrowseForFolder.h"
#include "widgets/ButtonEdit.h"
#include "win/Messages.h"
#include "win/WinStrings.h"

namespace {

// The window marker's name: created on every show, removed on close and again on destruction.
constexpr char16_t kClassName[] = u"TControlServerUI";
// The form's client area as designed; anchored controls keep their
// distance to the right edge from it.
constexpr int kDesignWidth = 812;
constexpr int kDesignHeight = 312;

// The file-name part of a path with either separator.
QString FileNamePart(const QString& Path) {
  // The last of the three separators wins; with none, lastIndexOf gives -1 and mid(0) keeps the
  // whole path. For "C:\db\main" the last backslash is at index 5, giving "main"; a colon counts
  // too, so "C:main" gives "main".
  const qsizetype at = std::max({Path.lastIndexOf(QLatin1Char('\\')), Path.lastIndexOf(QLatin1Char('/')),
                                 Path.lastIndexOf(QLatin1Char(':'))});
  return Path.mid(at + 1);
}

// A null database reports an empty directory, the same as a closed one.
QString DirectoryOf(TAbstractAppDataBase* Database) { return Database ? Database->GetDirectory() : QString(); }

}  // namespace

// The three listeners: the data and system database listeners share their
// method names, so each is an object of its own that forwards to the form.
class TControlServerUI::TListeners {
 public:
  // Each listener keeps only the form pointer. The form owns them through a unique_ptr, so their
  // addresses stay fixed while the managers hold them.
  explicit TListeners(TControlServerUI* Form) : Connections(Form), Data(Form), System(Form) {}

  class TConnections : public TInterface, public IClientConnectionsListener {
   public:
    explicit TConnections(TControlServerUI* Form) : FForm(Form) {}
    TINTERFACE_IMPLEMENTS(IClientConnectionsListener)
    void ConnectionOpened(LONG Id) override { FForm->ConnectionOpened(Id); }
    void ConnectionClosed(LONG Id) override { FForm->ConnectionClosed(Id); }

   private:
    TControlServerUI* FForm;
  } Connections;

  class TData : public IDataDBListener {
   public:
    explicit TData(TControlServerUI* Form) : FForm(Form) {}
    // The form is told the database's directory, not its name.
    void DatabaseOpened(TAbstractAppDataBase* Database) override { FForm->DataDatabaseChanged(DirectoryOf(Database)); }
    void DatabaseClosed() override { FForm->DataDatabaseChanged(QString()); }

   private:
    TControlServerUI* FForm;
  } Data;

  class TSystem : public ISystemDBListener {
   public:
    explicit TSystem(TControlServerUI* Form) : FForm(Form) {}
    void DatabaseOpened(TAbstractAppDataBase* Database) override {
      FForm->SystemDatabaseChanged(DirectoryOf(Database));
    }
    void DatabaseClosed() override { FForm->SystemDatabaseChanged(QString()); }

   private:
    TControlServerUI* FForm;
  } System;
};

TControlServerUI::TControlServerUI() : FListeners(std::make_unique<TListeners>(this)) {
  setWindowTitle(QStringLiteral("Dusklane Control Server UI"));
  // Only the system menu.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  // The first size is the design size, so resizeEvent starts with a growth of zero.
  resize(kDesignWidth, kDesignHeight);

  GroupBox1 = new QGroupBox(QStringLiteral(" Database "), this);
  GroupBox1->setGeometry(8, 8, 601, 76);
  Label1 = new QLabel(QStringLiteral("System:"), GroupBox1);
  Label1->setGeometry(8, 20, 50, 13);
  Label2 = new QLabel(QStringLiteral("Data:"), GroupBox1);
  Label2->setGeometry(8, 47, 50, 13);
  const QIcon openGlyph = style()->standardIcon(QStyle::SP_DialogOpenButton);
  const QIcon closeGlyph = style()->standardIcon(QStyle::SP_DialogCloseButton);
  // Buttons are added in the order Browse, Open, Close, giving them indexes 0, 1 and 2;
  // PropertiesButtonClick's switch depends on this order.
  auto makeEdit = [&](int Top) {
    auto* edit = new TButtonEdit(GroupBox1);
    edit->AddButton({TEditButtonKind::Ellipsis, QStringLiteral("Browse"), QIcon(), true});
    edit->AddButton({TEditButtonKind::Glyph, QStringLiteral("Open"), openGlyph, false});
    edit->AddButton({TEditButtonKind::Glyph, QStringLiteral("Close"), closeGlyph, false});
    edit->setGeometry(61, Top, 532, 21);
    return edit;
  };
  edSystemDBPath = makeEdit(16);
  edSystemDBPath->setObjectName(QStringLiteral("edSystemDBPath"));
  edDataDBPath = makeEdit(43);
  edDataDBPath->setObjectName(QStringLiteral("edDataDBPath"));

  GroupBox2 = new QGroupBox(QStringLiteral(" Connected Clients "), this);
  GroupBox2->setGeometry(619, 8, 185, 246);
  tlConnectedClients = new QTreeWidget(GroupBox2);
  tlConnectedClients->setObjectName(QStringLiteral("tlConnectedClients"));
  tlConnectedClients->setColumnCount(1);
  tlConnectedClients->setHeaderLabels({QStringLiteral("Connected Clients")});
  tlConnectedClients->setRootIsDecorated(false);
  tlConnectedClients->header()->setStretchLastSection(true);
  // The list sits 8 pixels from the box's left, right and bottom edges and 16 from its top: 185 -
  // 16 = 169 wide, 246 - 24 = 222 high.
  tlConnectedClients->setGeometry(8, 16, 185 - 16, 246 - 16 - 8);

  Button6 = new QPushButton(QStringLiteral("Run Test"), this);
  Button6->setGeometry(8, 169, 75, 25);
  Button7 = new QPushButton(QStringLiteral("Stop All Operations"), this);
  Button7->setGeometry(89, 169, 104, 25);
  // The design width fits the caption in Tahoma; a wider face put in its
  // place takes its condensed cut rather than losing letters.
  constexpr int kCaptionMargins = 8;
  // Switches to the condensed cut when the caption plus 8 pixels of margin is wider than the
  // 104-pixel button.
  if (Button7->fontMetrics().horizontalAdvance(Button7->text()) + kCaptionMargins > Button7->width()) {
    QFont condensed = Button7->font();
    condensed.setStretch(QFont::Condensed);
    Button7->setFont(condensed);
  }

  aiOpenSystemDB = new QAction(QStringLiteral("&Open"), this);
  aiCloseSystemDB = new QAction(QStringLiteral("Close"), this);
  aiOpenDataDB = new QAction(QStringLiteral("Open"), this);
  aiCloseDataDB = new QAction(QStringLiteral("Close"), this);
  for (QAction* action : {aiOpenSystemDB, aiCloseSystemDB, aiOpenDataDB, aiCloseDataDB})
    action->setProperty("Category", QStringLiteral("DB"));
  QObject::connect(aiOpenSystemDB, &QAction::triggered, this, [this] { aiOpenSystemDBExecute(); });
  QObject::connect(aiCloseSystemDB, &QAction::triggered, this, [this] { aiCloseSystemDBExecute(); });
  QObject::connect(aiOpenDataDB, &QAction::triggered, this, [this] { aiOpenDataDBExecute(); });
  QObject::connect(aiCloseDataDB, &QAction::triggered, this, [this] { aiCloseDataDBExecute(); });
  edSystemDBPath->OnButtonClick = [this](int Index) { edSystemDBPathPropertiesButtonClick(Index); };
  edDataDBPath->OnButtonClick = [this](int Index) { edDataDBPathPropertiesButtonClick(Index); };
  QObject::connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
  QObject::connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });

  // The timer polls FChanged once a second, so widget updates lag changes by up to a second.
  RefreshTimer = new QTimer(this);
  RefreshTimer->setInterval(1000);
  QObject::connect(RefreshTimer, &QTimer::timeout, this, [this] { RefreshTimerTimer(); });
  RefreshTimer->start();

  // Placed at the centre of the desktop.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desktop = screen->availableGeometry();
    // Centres the design-size rectangle, not the current size: on a 1920x1040 screen area at the
    // origin, the centre (959,519) minus (406,156) puts the top-left at (553,363).
    move(desktop.center() - QPoint(kDesignWidth / 2, kDesignHeight / 2));
  }

  // The listeners are added only when each manager exists at construction; a manager made later
  // never reports to this form.
  if (TClientConnectionsManager* connections = GetClientConnectionsManager())
    connections->AddListener(&FListeners->Connections);
  if (TBaseDatabaseManager* databases = DatabaseManager()) {
    databases->AddDataDBListener(&FListeners->Data);
    databases->AddSystemDBListener(&FListeners->System);
  }
}

// The listeners are removed here in the body because FListeners is freed only after the body ends,
// and a still-registered listener would then point into freed memory.
TControlServerUI::~TControlServerUI() {
  if (TBaseDatabaseManager* databases = DatabaseManager()) {
    databases->RemoveSystemDBListener(&FListeners->System);
    databases->RemoveDataDBListener(&FListeners->Data);
  }
  if (TClientConnectionsManager* connections = GetClientConnectionsManager())
    connections->RemoveListener(&FListeners->Connections);
  // Also removed here for a window destroyed without a close event; after a close, this removes it
  // a second time.
  RemoveWindowMarker(kClassName);
}

void TControlServerUI::showEvent(QShowEvent* Event) {
  CreateWindowMarker(kClassName);
  QWidget::showEvent(Event);
}

void TControlServerUI::closeEvent(QCloseEvent* Event) {
  bool canClose = true;
  FormCloseQuery(canClose);
  if (!canClose) {
    Event->ignore();
    return;
  }
  RemoveWindowMarker(kClassName);
  Event->accept();
}

// Anchors: the database box and its edits follow the right edge, the
// clients' box moves with it.
void TControlServerUI::resizeEvent(QResizeEvent* Event) {
  // Example: at width 900, grow is 88, so the database box becomes 689 wide, the edits 620 and the
  // clients' box moves to x 707. At width 600, grow is -212, giving 389 and 320, and max stops any
  // width going below zero.
  const int grow = width() - kDesignWidth;
  GroupBox1->setGeometry(8, 8, std::max(0, 601 + grow), 76);
  edSystemDBPath->setGeometry(61, 16, std::max(0, 532 + grow), edSystemDBPath->height());
  edDataDBPath->setGeometry(61, 43, std::max(0, 532 + grow), edDataDBPath->height());
  GroupBox2->move(619 + grow, 8);
  QWidget::resizeEvent(Event);
}

// Asks the UI server thread to end, then checks every 500 ms while handling pending events so the
// window keeps repainting. There is no time limit: the close waits until the state reads
// ussStopped. CanClose always ends up true.
void TControlServerUI::FormCloseQuery(bool& CanClose) {
  if (TUIServerThread* thread = UIServerThread()) {
    thread->Terminate();
    while (thread->State() != ussStopped) {
      Sleep(500);
      QCoreApplication::processEvents();
    }
  }
  CanClose = true;
}

// Index 0 fills the edit only when the folder dialog reports a choice, so a cancel keeps the old
// text. Indexes 1 and 2 fire the actions, so the button and the action run the same code. Any
// other index is ignored.
void TControlServerUI::PropertiesButtonClick(TButtonEdit* Edit, int Index, QAction* Open, QAction* Close) {
  switch (Index) {
    case 0: {
      QString path;
      if (BrowseForFolder(this, path, true)) Edit->SetText(path);
      break;
    }
    case 1:
      Open->trigger();
      break;
    case 2:
      Close->trigger();
      break;
    default:
      break;
  }
}

void TControlServerUI::edSystemDBPathPropertiesButtonClick(int Index) {
  PropertiesButtonClick(edSystemDBPath, Index, aiOpenSystemDB, aiCloseSystemDB);
}

void TControlServerUI::edDataDBPathPropertiesButtonClick(int Index) {
  PropertiesButtonClick(edDataDBPath, Index, aiOpenDataDB, aiCloseDataDB);
}

// Sends the text exactly as it stands, even when empty.
void TControlServerUI::aiOpenSystemDBExecute() { RunOpenSystemDatabase(edSystemDBPath->Text()); }

void TControlServerUI::aiCloseSystemDBExecute() { RunCloseSystemDatabase(); }

void TControlServerUI::aiOpenDataDBExecute() {
  const QString path = edDataDBPath->Text();
  // The database name is the path's last part: "C:\db\main" opens as "main" with the full path
  // beside it.
  RunReopenDataDatabase(FileNamePart(path), path);
}

void TControlServerUI::aiCloseDataDBExecute() { RunCloseDataDatabase(); }

void TControlServerUI::Button6Click() {
  TDusklaneServerApplication* app = GetServerApplication();
  if (!app) return;
  // UnlockServerObject runs even when the locked object is null, so every lock is paired with an
  // unlock.
  TDusklaneServer* server = app->LockServerObject();
  if (server) {
    ComPtr<ISrvOperationsManager> operations;
    // RunTest is called only when the call succeeds and the returned pointer is non-null.
    if (SUCCEEDED(server->GetOperationsManager(&operations)) && operations) operations->RunTest();
  }
  app->UnlockServerObject();
}

void TControlServerUI::Button7Click() {
  if (TOperationsManager* operations = TOperationsManager::Instance()) operations->CancelAll();
}

void TControlServerUI::RefreshTimerTimer() {
  QString system, data;
  {
    std::lock_guard lock(FLock);
    // With nothing changed since the last tick, the list and edits are left alone and the user's
    // typing survives.
    if (!FChanged) return;
    tlConnectedClients->clear();
    for (LONG id : FConnectionIDs)
      new QTreeWidgetItem(tlConnectedClients, {QStringLiteral("Client Connection ID: %1").arg(id)});
    FChanged = false;
    system = FSystemDBPath;
    data = FDataDBPath;
  }
  // Set outside the lock. Any change, even just a connection, overwrites both edits with the
  // databases' current directories, which are empty when closed, and discards any text typed
  // there.
  edSystemDBPath->SetText(system);
  edDataDBPath->SetText(data);
}

void TControlServerUI::ConnectionOpened(LONG Id) {
  std::lock_guard lock(FLock);
  // Ids are added without a duplicate check; ConnectionClosed removes every copy of the id.
  FConnectionIDs.push_back(Id);
  FChanged = true;
}

void TControlServerUI::ConnectionClosed(LONG Id) {
  std::lock_guard lock(FLock);
  FConnectionIDs.erase(std::remove(FConnectionIDs.begin(), FConnectionIDs.end(), Id), FConnectionIDs.end());
  FChanged = true;
}

void TControlServerUI::DataDatabaseChanged(const QString& Path) {
  std::lock_guard lock(FLock);
  // An empty path means the data database is closed; the next tick clears the edit.
  FDataDBPath = Path;
  FChanged = true;
}

void TControlServerUI::SystemDatabaseChanged(const QString& Path) {
  std::lock_guard lock(FLock);
  FSystemDBPath = Path;
  FChanged = true;
}
