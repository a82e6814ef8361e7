// The application-log pane in this process: its source switch and the
// setting behind it, the client's own log as a tree with the details box,
// clearing after the question, and wrapped or cut messages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

#include "ClientRegistrations_Unit.h"
#include "ClientTestProcess.h"
#include "FileUtils_Unit.h"
#include "Images_DataModule.h"
#include "MessageBoxAnswers.h"
#include "TAppLogTreeListDataSource_Unit.h"
#include "TApplicationLog_Frame.h"
#include "TApplicationRegistry_Unit.h"
#include "TCOMClient_Unit.h"
#include "TClientDatabaseManager_Unit.h"
#include "TClientLogManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "TestFolders.h"
#include "widgets/VirtualTreeList.h"

namespace {

void StartProcess() {
  test::StartClientProcess({.Apartment = false});
  // Creates the images data module only when none exists, so each test's SetUp in the one process
  // reuses it.
  if (!ImagesDM()) CreateImagesDM();
}

// Waits for Condition while the main thread's events run.
bool WaitUntil(const std::function<bool()>& Condition, int Milliseconds) {
  // Returns true at once when the condition already holds; otherwise qWait runs the main thread's
  // events for 10 ms between checks, so timers and queued updates reach the tree, and false comes
  // back once the limit has passed.
  QElapsedTimer clock;
  clock.start();
  while (!Condition()) {
    if (clock.elapsed() > Milliseconds) return false;
    QTest::qWait(10);
  }
  return true;
}

// A fixed tree of records: key, parent key (0 at the top) and a title.
class TFixedLogSource : public TcxTreeListCustomDataSource {
 public:
  struct TRecord {
    int Key, Parent;
    QString Title;
  };
  explicit TFixedLogSource(std::vector<TRecord> Records) : Records(std::move(Records)) {}
  int GetRecordCount() override { return static_cast<int>(Records.size()); }
  // Handles point into Records and stay valid only while the vector is not resized.
  TcxDataRecordHandle GetRecordHandleByIndex(int Index) override { return &Records[static_cast<size_t>(Index)]; }
  QVariant GetKeyValue(TcxDataRecordHandle Record) override { return static_cast<TRecord*>(Record)->Key; }
  QVariant GetParentKeyValue(TcxDataRecordHandle Record) override { return static_cast<TRecord*>(Record)->Parent; }
  // Only column 0 has a value; every other column is empty.
  QVariant GetValue(TcxDataRecordHandle Record, int ItemID) override {
    return ItemID == 0 ? QVariant(static_cast<TRecord*>(Record)->Title) : QVariant();
  }
  std::vector<TRecord> Records;
};

class ApplicationLogView : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the process first, then the scoped machine root, then an initialized
    // application with its system database, and only then the log model and the data source over
    // it.
    StartProcess();
    machine.emplace();
    app = CreateApplication<TDusklaneApplication>();
    ASSERT_TRUE(app->Initialize());
    ASSERT_TRUE(app->OpenSystemDatabase());
    model = ClientLogManager()->GetLogModel();
    clientSource = std::make_unique<TAppLogTreeListDataSource>(model);
  }
  void TearDown() override {
    // Torn down in reverse: the frame before the source it may show, the source before the
    // application its model came from, and the machine root last.
    frame.reset();
    clientSource.reset();
    FreeApplication();
    machine.reset();
  }
  TApplicationLogFrame* NewFrame() {
    // The old frame goes first, so the new one reads the stored display setting afresh as it
    // starts.
    frame.reset();
    frame = std::make_unique<TApplicationLogFrame>();
    frame->resize(700, 400);
    frame->show();
    // Waits until the window is on screen, so visibility and row geometry checks see real values.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    return frame.get();
  }
  // "DisplayType" as the settings file on disk holds it; nothing when absent.
  std::optional<int> StoredDisplayType() {
    // A separate registry loaded from the file, not the application's settings in memory, so a
    // value counts only once it is written to disk.
    TApplicationRegistry settings;
    TXMLAppRegistryManager file(&settings, app->UserDataFolder + QStringLiteral("\\ClientAppRegistry.xml"));
    file.Load();
    std::int32_t value = 0;
    TAppRegistryKey* key = settings.FindKey(QStringLiteral("Application Log"));
    // A missing key and a read that does not report rrrRead both give nullopt.
    if (!key || key->ReadInteger(QStringLiteral("DisplayType"), value) != rrrRead) return std::nullopt;
    return value;
  }
  // The top-level titles in the order the tree shows them.
  QStringList TopTitles() {
    QStringList titles;
    for (const QModelIndex& node : frame->tvLog()->NodeChildren(QModelIndex()))
      titles << frame->tvLog()->NodeValue(node, 0).toString();
    return titles;
  }
  int AddEntry(int Parent, const char* Operation, const QString& Message, int Kind, double Date) {
    // A parent of -1 puts the entry at the top level in these tests; the new entry's ID is
    // returned so children can name it.
    return model->AddEntry(Parent, QString::fromLatin1(Operation), Date, Message, Kind)->GetID();
  }

  // Optional so the root is made after the process starts and reset only after the application is
  // freed.
  std::optional<test::ScopedMachineRoot> machine;
  TDusklaneApplication* app = nullptr;
  TClientLogTreeModel* model = nullptr;
  std::unique_ptr<TAppLogTreeListDataSource> clientSource;
  std::unique_ptr<TApplicationLogFrame> frame;
};

TEST_F(ApplicationLogView, StartsOnServerAndShowsTheServerSourceOnceItIsSet) {
  // A fresh machine root holds no setting, yet a new frame starts on Server.
  ASSERT_FALSE(StoredDisplayType());
  NewFrame();
  EXPECT_EQ(frame->cbAppLogSource()->currentText(), QStringLiteral("Server"));
  EXPECT_EQ(frame->cbAppLogSource()->itemText(frame->ClientItemIndex()), QStringLiteral("Client"));
  EXPECT_TRUE(frame->GetWrapText());
  EXPECT_TRUE(frame->GetShowDetailsPane());

  // Not connected yet: the client's source is set but not shown.
  frame->SetClientLogDataSource(clientSource.get());
  // Server is chosen, so the client's source is kept but the tree shows none.
  EXPECT_EQ(frame->tvLog()->DataSource(), nullptr);
  EXPECT_EQ(frame->tvLog()->NodeCount(), 0);

  // Record 2 hangs under record 1; NodeCount counts both, the child included.
  TFixedLogSource server({{1, 0, QStringLiteral("Older")}, {2, 1, QStringLiteral("Child")}});
  frame->SetServerLogDataSource(&server);
  EXPECT_EQ(frame->tvLog()->DataSource(), &server);
  EXPECT_EQ(frame->tvLog()->NodeCount(), 2);
  frame->SetServerLogDataSource(nullptr);
  EXPECT_EQ(frame->tvLog()->DataSource(), nullptr);
  EXPECT_EQ(frame->tvLog()->NodeCount(), 0);
  // Only a choice writes the setting.
  EXPECT_FALSE(StoredDisplayType());
}

// The tree's pop-up menu as "text" lines, "-" for a separator, a sub-menu's
// items indented under it.
QStringList MenuLines(const QMenu* Menu, const QString& Indent = QString()) {
  // Each level of sub-menu adds two spaces before its lines.
  QStringList lines;
  for (QAction* action : Menu->actions()) {
    lines << Indent + (action->isSeparator() ? QStringLiteral("-") : action->text());
    if (action->menu()) lines << MenuLines(action->menu(), Indent + QStringLiteral("  "));
  }
  return lines;
}

TEST_F(ApplicationLogView, ThePopupMenuOffersTheCommandsAndTheChecksFollowThePane) {
  NewFrame();
  EXPECT_EQ(MenuLines(frame->pmLog()),
            (QStringList{"Clear", "-", "Full Expand", "Full Collapse", "Configuration", "  Configure Application Log...",
                         "  -", "  Show Event Details Pane", "  Wrap Text"}));
  EXPECT_TRUE(frame->aiShowDetailsPane()->isChecked());
  // The setters keep the pop-up's checks, the details box and the tree's wrapping in step with the
  // pane.
  frame->SetShowDetailsPane(false);
  EXPECT_FALSE(frame->aiShowDetailsPane()->isChecked());
  EXPECT_FALSE(frame->memDetailedMessage()->isVisible());
  frame->SetWrapText(false);
  EXPECT_FALSE(frame->aiWrapLogMessages()->isChecked());
  EXPECT_FALSE(frame->tvLog()->wordWrap());
}

TEST_F(ApplicationLogView, ChoosingClientStoresItAtOnceAndTheNextFrameStartsThere) {
  // Dated now so the entry passes the default filter; TimerTick is run by hand so the model takes
  // the entry in before the frame is made.
  const double now = OleDateOf(QDateTime::currentDateTime());
  AddEntry(-1, "Client Entry", QStringLiteral("m"), crcSuccess, now);
  model->TimerTick();
  NewFrame();
  frame->SetClientLogDataSource(clientSource.get());
  // Choosing Client writes 1 at once, read back from disk on the next line.
  frame->cbAppLogSource()->setCurrentIndex(frame->ClientItemIndex());
  EXPECT_EQ(StoredDisplayType(), 1);
  EXPECT_EQ(frame->tvLog()->DataSource(), clientSource.get());
  EXPECT_EQ(TopTitles(), QStringList{QStringLiteral("Client Entry")});

  // The second frame starts on Client because of the stored 1.
  NewFrame();
  EXPECT_EQ(frame->cbAppLogSource()->currentText(), QStringLiteral("Client"));
  frame->SetServerLogDataSource(nullptr);
  frame->SetClientLogDataSource(clientSource.get());
  EXPECT_EQ(TopTitles(), QStringList{QStringLiteral("Client Entry")});

  // Going back writes 0; with no server source set the tree is then empty.
  frame->cbAppLogSource()->setCurrentIndex(frame->ServerItemIndex());
  EXPECT_EQ(StoredDisplayType(), 0);
  EXPECT_EQ(frame->tvLog()->NodeCount(), 0);
}

TEST_F(ApplicationLogView, TheNewestOperationIsFocusedAndItsTextShownAsItStands) {
  // Later than the session's start, which the default filter asks for.
  const double now = OleDateOf(QDateTime::currentDateTime());
  // One minute as a fraction of a day, the unit of these dates: 1/1440 of a day is 60 seconds.
  const double minute = 1.0 / 1440;
  const int older = AddEntry(-1, "Older", QStringLiteral("first"), crcSuccess, now);
  AddEntry(older, "Older", QStringLiteral("its warning"), crcWarning, now);
  // Markup and an ampersand, which the details box must show as plain characters.
  const QString outside = QStringLiteral("<b>A&B</b> failed");
  const int newer = AddEntry(-1, "Newer & Co", outside, crcError, now + minute);
  AddEntry(newer, "Newer & Co", QStringLiteral("cancelled"), crcCanceled, now + minute);
  model->TimerTick();
  NewFrame();
  frame->SetClientLogDataSource(clientSource.get());
  frame->cbAppLogSource()->setCurrentIndex(frame->ClientItemIndex());

  TcxVirtualTreeList* tree = frame->tvLog();
  // The newer operation is listed first.
  EXPECT_EQ(TopTitles(), (QStringList{QStringLiteral("Newer & Co"), QStringLiteral("Older")}));
  const QModelIndex focused = tree->FocusedNode();
  ASSERT_TRUE(focused.isValid());
  // Column 4 holds the entry's ID and column 5 its parent, -1 at the top level.
  EXPECT_EQ(tree->NodeValue(focused, 4).toInt(), newer);
  EXPECT_EQ(tree->NodeValue(focused, 5).toInt(), -1);
  EXPECT_EQ(frame->memDetailedMessage()->toPlainText(), outside);
  // A row's image index is its entry's kind.
  EXPECT_EQ(tree->NodeImageIndex(focused), crcError);
  // The model's own display text keeps the '&' of the title.
  EXPECT_EQ(tree->model()->data(focused.siblingAtColumn(0)).toString(), QStringLiteral("Newer & Co"));
  const QModelIndex child = tree->NodeChildren(focused).value(0);
  EXPECT_EQ(tree->NodeValue(child, 5).toInt(), newer);
  EXPECT_EQ(tree->NodeImageIndex(child), crcCanceled);

  // Focusing another row shows its text; a new entry takes the focus back
  // to the newest operation.
  const QModelIndex olderNode = tree->NodeChildren(QModelIndex()).value(1);
  tree->SetFocusedNode(olderNode);
  EXPECT_EQ(frame->memDetailedMessage()->toPlainText(), QStringLiteral("first"));
  // Two minutes after now, so it becomes the newest and takes the focus once the tree catches up.
  AddEntry(-1, "Newest", QStringLiteral("just now"), crcSuccess, now + 2 * minute);
  model->TimerTick();
  EXPECT_TRUE(WaitUntil([&] { return TopTitles().value(0) == QStringLiteral("Newest"); }, 5000));
  EXPECT_EQ(tree->NodeValue(tree->FocusedNode(), 0).toString(), QStringLiteral("Newest"));
  EXPECT_EQ(frame->memDetailedMessage()->toPlainText(), QStringLiteral("just now"));
}

TEST_F(ApplicationLogView, ClearingTheClientLogAsksAndOnlyYesEmptiesIt) {
  AddEntry(-1, "Kept", QStringLiteral("m"), crcSuccess, OleDateOf(QDateTime::currentDateTime()));
  model->TimerTick();
  NewFrame();
  frame->SetClientLogDataSource(clientSource.get());
  frame->cbAppLogSource()->setCurrentIndex(frame->ClientItemIndex());
  ASSERT_EQ(frame->tvLog()->NodeCount(), 1);
  {
    // Within this block every box gets the answer No and is recorded.
    clienttest::TBoxAnswers answers(QStringLiteral("No"));
    frame->aiClearApplicationLog()->trigger();
    ASSERT_EQ(answers.Boxes.size(), 1u);
    EXPECT_EQ(answers.Boxes[0].Title, QStringLiteral("Clear Client Application Log"));
    EXPECT_EQ(answers.Boxes[0].Text, QStringLiteral("Are you sure you want to clear the Client Application Log?"));
    EXPECT_EQ(answers.Boxes[0].Icon, QStringLiteral("BASEAPP_Eraser_32"));
  }
  // Gives any deferred clearing time to run before checking that both the tree and the table still
  // hold the entry.
  QTest::qWait(50);
  model->TimerTick();
  EXPECT_EQ(frame->tvLog()->NodeCount(), 1);
  EXPECT_EQ(ClientDatabaseManager()->GetSystemDatabase()->Database().SelectValue(
                QStringLiteral("SELECT COUNT(*) FROM application_log")).toInt(),
            1);
  {
    clienttest::TBoxAnswers answers(QStringLiteral("Yes"));
    frame->aiClearApplicationLog()->trigger();
    ASSERT_EQ(answers.Boxes.size(), 1u);
  }
  // The clear command runs on the operations manager's thread and logs its
  // own success once the log is empty.
  EXPECT_TRUE(WaitUntil(
      [&] {
        // The model is ticked on every poll so entries written from the other thread reach the
        // tree.
        model->TimerTick();
        return TopTitles() == QStringList{QStringLiteral("Clear Log")};
      },
      10000))
      << TopTitles().join(QLatin1Char(',')).toStdString();
  // The kept row is gone from the table itself, not only from the view.
  EXPECT_EQ(ClientDatabaseManager()->GetSystemDatabase()->Database().SelectValue(
                QStringLiteral("SELECT COUNT(*) FROM application_log WHERE operation = 'Kept'")).toInt(),
            0);
}

TEST_F(ApplicationLogView, WrappingGrowsRowsAndWithoutItLongMessagesAreCut) {
  // 80 words of five characters, less the trimmed last space, give 399 characters, far wider than
  // the 700-pixel frame.
  const QString longText = QStringLiteral("word ").repeated(80).trimmed();
  AddEntry(-1, "Long", longText, crcSuccess, OleDateOf(QDateTime::currentDateTime()));
  model->TimerTick();
  NewFrame();
  frame->SetClientLogDataSource(clientSource.get());
  frame->cbAppLogSource()->setCurrentIndex(frame->ClientItemIndex());
  TcxVirtualTreeList* tree = frame->tvLog();
  // Column 1 of the only top row is the message cell whose height is measured.
  const QModelIndex message = tree->NodeChildren(QModelIndex()).value(0).siblingAtColumn(1);
  ASSERT_TRUE(message.isValid());
  // Heights are compared with two lines of the tree's font: more means wrapped, less means a
  // single line.
  const int lineHeight = tree->fontMetrics().height();

  const auto height = [&] { return tree->visualRect(message).height(); };
  // Row heights settle only after layout runs, hence the wait; a failure prints both numbers.
  EXPECT_TRUE(WaitUntil([&] { return height() > 2 * lineHeight; }, 5000)) << height() << " " << lineHeight;
  EXPECT_TRUE(tree->wordWrap());

  // The action toggles the setting; with wrapping off, long text is cut with an ellipsis at the
  // right.
  frame->aiWrapLogMessages()->trigger();
  EXPECT_FALSE(frame->GetWrapText());
  EXPECT_TRUE(WaitUntil([&] { return height() < 2 * lineHeight; }, 5000)) << height();
  EXPECT_EQ(tree->textElideMode(), Qt::ElideRight);
  EXPECT_FALSE(tree->wordWrap());

  // A second trigger turns wrapping back on, and the row grows again.
  frame->aiWrapLogMessages()->trigger();
  EXPECT_TRUE(WaitUntil([&] { return height() > 2 * lineHeight; }, 5000)) << height();

  // The details-pane action toggles as well, hiding the box.
  frame->aiShowDetailsPane()->trigger();
  EXPECT_FALSE(frame->memDetailedMessage()->isVisible());
  EXPECT_FALSE(frame->GetShowDetailsPane());
}

}  // namespace
