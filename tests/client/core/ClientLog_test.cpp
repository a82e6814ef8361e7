// The client's log in this process: the file before the system database
// opens, its clearing, and the log view's filter over the loaded model.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QAbstractItemModel>
#include <QRegularExpression>
#include <QSignalSpy>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "ClientRegistrations_Unit.h"
#include "ClientTestProcess.h"
#include "FileUtils_Unit.h"
#include "TCOMClient_Unit.h"
#include "TAppLogTreeListDataSource_Unit.h"
#include "TClearClientLogCommand_Unit.h"
#include "TClientDatabaseManager_Unit.h"
#include "TClientLogManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TestFolders.h"
#include "widgets/VirtualTreeList.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes; a missing or unreadable file gives an empty string, because
// the stream fails and the iterator range is empty.
std::string ReadBytes(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Decodes the bytes as UTF-16 code units (bytes.size() / 2, so an odd trailing byte is dropped),
// splits on CRLF and drops the empty piece after the last terminator, so "a\r\nb\r\n" gives ["a",
// "b"] and not three items.
QStringList ReadLines(const fs::path& File) {
  const std::string bytes = ReadBytes(File);
  QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()),
                                    static_cast<qsizetype>(bytes.size() / 2));
  QStringList lines = text.split(QStringLiteral("\r\n"));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// Each test gets its own client process setup and its own machine root, and builds the application
// itself through Start.
class ClientLog : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartClientProcess({.Apartment = false});
    machine.emplace();
  }
  void TearDown() override {
    // The application is freed before the machine root ends, so it is gone before the scoped root
    // it was created under is released.
    FreeApplication();
    machine.reset();
  }
  // The application object; Prepare runs before its settings are read.
  void Start(const std::function<void(const fs::path& UserData)>& Prepare = {}) {
    // Prepare runs between creation and Initialize, so any file it writes into the user data
    // folder is already there when Initialize reads it.
    app = CreateApplication<TDusklaneApplication>();
    // HostPath turns the application's folder, which is a backslash path, into a path that the
    // std::filesystem calls in Prepare can use.
    if (Prepare) Prepare(HostPath(app->UserDataFolder));
    // A failed ASSERT here returns only from Start, not from the test, so log can still be null in
    // the test body that follows.
    ASSERT_TRUE(app->Initialize());
    log = ClientLogManager();
    ASSERT_NE(log, nullptr);
  }
  fs::path LogFile() const { return HostPath(app->UserDataFolder) / "ClientLog.txt"; }

  // Kept optional so that SetUp can construct it after StartClientProcess and TearDown can end it
  // after FreeApplication.
  std::optional<test::ScopedMachineRoot> machine;
  TDusklaneApplication* app = nullptr;
  TClientLogManager* log = nullptr;
};

TEST_F(ClientLog, BeforeTheDatabaseEntriesAreNumberedLinesOfAPrivateUtf16File) {
  Start([](const fs::path& UserData) {
    fs::create_directories(UserData);
    std::ofstream(UserData / "ClientAppRegistry.xml") << "<damaged";
  });
  // The damaged settings file written in Prepare makes loading the preferences log a warning
  // first, and that warning takes number 1, so the first entry of the test is 2.
  const int parent = log->LogError(QStringLiteral("Connect To Server"), QStringLiteral("Refused."));
  EXPECT_EQ(parent, 2);
  // A child entry gets the next number and records its parent, which appears as "(3:2)" in its
  // line; root entries show -1 as their parent.
  EXPECT_EQ(log->Log(QStringLiteral("Connect To Server"), QStringLiteral("Details."), crcCanceled, parent), 3);

  const std::string bytes = ReadBytes(LogFile());
  ASSERT_GE(bytes.size(), 2u);
  // A byte-order mark (0xFF 0xFE) would fail the digit check, and a big-endian file would fail the
  // zero check.
  EXPECT_TRUE(bytes[0] >= '0' && bytes[0] <= '9' && bytes[1] == 0) << "no byte-order mark, UTF-16LE";
  const QStringList lines = ReadLines(LogFile());
  ASSERT_EQ(lines.size(), 3);
  // Each line starts with a timestamp of the form dd.dd.yyyy hh:mm:ss; the other lines are checked
  // only by their ending, so their timestamps need no pattern.
  const QString date = QStringLiteral("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d");
  // Note the two spaces on each side of the dashes; the format is matched exactly, up to the end
  // of the message.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1 \\(1:-1\\) -  Warning  -  Operation: Load Application Registry  -  "
                                                "Message: Application Preferences could not be loaded\\.")
                                     .arg(date))
                  .match(lines[0])
                  .hasMatch())
      << lines[0].toStdString();
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" (2:-1) -  Error  -  Operation: Connect To Server  -  Message: Refused.")))
      << lines[1].toStdString();
  EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" (3:2) -  Cancel  -  Operation: Connect To Server  -  Message: Details.")))
      << lines[2].toStdString();
  struct stat info {};
  ASSERT_EQ(::stat(LogFile().c_str(), &info), 0);
  // Masking with 0777 drops the file type bits, so only the permission bits are compared: read and
  // write for the owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ClientLog, ClearingDeletesTheFileAndTheNextLineIsOneAgain) {
  Start();
  log->LogWarning(QStringLiteral("Op"), QStringLiteral("one"));
  log->LogWarning(QStringLiteral("Op"), QStringLiteral("two"));
  TClearClientLogCommand command;
  EXPECT_EQ(command.Name, QStringLiteral("Clear Log"));
  // LogSet is a bit mask indexed by result code, so bit crcSuccess is 1u << crcSuccess.
  EXPECT_TRUE(command.LogSet & (1u << crcSuccess));
  EXPECT_EQ(command.DoExecute(), CmdResultSuccess);
  // Clearing removes the file instead of truncating it.
  EXPECT_FALSE(fs::exists(LogFile()));
  // Numbering starts again after clearing: the next entry is 1 and it recreates the file with a
  // single line.
  EXPECT_EQ(log->LogWarning(QStringLiteral("Op"), QStringLiteral("three")), 1);
  const QStringList lines = ReadLines(LogFile());
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].contains(QStringLiteral("(1:-1)")));
}

TEST_F(ClientLog, ClearingEmptiesTheLoadedLog) {
  Start();
  // With the system database open, entries also reach the loaded model and the application_log
  // table, and clearing has to empty both.
  ASSERT_TRUE(app->OpenSystemDatabase());
  log->LogWarning(QStringLiteral("Op"), QStringLiteral("row"));
  TLogTreeModel* model = log->GetLogModel();
  EXPECT_GT(model->GetNodeCount(), 0);
  log->ClearLogFile();
  EXPECT_EQ(model->GetNodeCount(), 0);
  EXPECT_EQ(ClientDatabaseManager()->GetSystemDatabase()->Database().SelectValue(
                QStringLiteral("SELECT COUNT(*) FROM application_log")).toInt(),
            0);
}

// Counts DataChanged calls, one per batch the model publishes; the other callbacks are ignored.
// Tests compare counts before and after a step, so the batches published during SetUp do not
// matter.
class TBatches : public IModelChangeListener {
 public:
  void DataChanged(const TModelNodes&, const TModelNodes&, const TModelNodes&) override { ++Count; }
  void Detach() override {}
  void BeforeLoad(const QString&, const QString&) override {}
  void AfterLoad(const QString&, const QString&) override {}
  void BeforeUnload() override {}
  void AfterUnload() override {}
  int Count = 0;
};

// A loaded log of yesterday's and today's entries:
//   A success, yesterday: A1 error today, A2 warning today
//   B error, yesterday
//   C success, today: C1 of kind 5, today
//   D cancel, today
class LogFilter : public ClientLog {
 protected:
  void SetUp() override {
    ClientLog::SetUp();
    Start();
    ASSERT_TRUE(app->OpenSystemDatabase());
    model = log->GetLogModel();
    // Attached before any entry is added, so the listener sees every batch from the load onward.
    model->AddListener(&batches);
    // OLE dates count in days, so subtracting 1 gives the same time 24 hours earlier.
    const double now = OleDateOf(QDateTime::currentDateTime());
    const double yesterday = now - 1;
    // Each added entry's id is mapped to its letter name, so Shown can report the snapshot as
    // names.
    const auto add = [&](const char* Name, int Parent, int Kind, double Date) {
      const int id = model->AddEntry(Parent, QString::fromLatin1(Name), Date, QStringLiteral("m"), Kind)->GetID();
      names[id] = Name;
      return id;
    };
    const int a = add("A", -1, crcSuccess, yesterday);
    a1 = add("A1", a, crcError, now);
    add("A2", a, crcWarning, now);
    add("B", -1, crcError, yesterday);
    c = add("C", -1, crcSuccess, now);
    add("C1", c, 5, now);
    add("D", -1, crcCanceled, now);
    // The snapshot is read only after TimerTick, and every step in these tests calls it after
    // changing the entries or the filter.
    model->TimerTick();
  }
  void TearDown() override {
    // Removed before the application is freed, so the model keeps no pointer to batches once the
    // fixture is destroyed.
    model->RemoveListener(&batches);
    ClientLog::TearDown();
  }
  // Turns the two preference values into a kind mask and a lowest date, exactly as the preferences
  // do, then applies them and publishes the result.
  void Filter(int LogType, int LogDate) {
    TLogKinds kinds = 0;
    double minDate = 0;
    TClientLogManager::TranslateFilter(LogType, LogDate, kinds, minDate);
    model->SetFilter(kinds, minDate);
    model->TimerTick();
  }
  // A set, so the order of the snapshot and duplicate names do not affect the comparison.
  std::set<std::string> Shown() {
    std::set<std::string> shown;
    for (int i = 0; i < model->GetSnapshotNodeCount(); ++i) shown.insert(names[model->GetSnapshotNode(i)->GetID()]);
    return shown;
  }

  TClientLogTreeModel* model = nullptr;
  TBatches batches;
  std::map<int, std::string> names;
  // C is kept to add a child under it later, and A1 to delete it.
  int a1 = -1, c = -1;
};

struct TFilterCase {
  int LogType, LogDate;
  std::set<std::string> Shown;
};

class LogFilterCases : public LogFilter, public ::testing::WithParamInterface<TFilterCase> {};

TEST_P(LogFilterCases, ShowsThePassingEntriesWithTheirAncestors) {
  Filter(GetParam().LogType, GetParam().LogDate);
  EXPECT_EQ(Shown(), GetParam().Shown);
}

// Trace of the first case: type 2 keeps only errors and date 1 starts at today's midnight (see
// DatesFollowTheTable). B fails on its date, A1 passes, and A comes in only as A1's parent. In
// case 2 only C1 is missing, because AllLogKinds has no bit for kind 5.
INSTANTIATE_TEST_SUITE_P(
    Preferences, LogFilterCases,
    ::testing::Values(TFilterCase{2, 1, {"A", "A1"}},                          // today's errors
                      TFilterCase{0, 5, {"A", "A1", "A2", "B", "C", "D"}},      // a kind above 3 never shows
                      TFilterCase{1, 1, {"A", "A1", "A2", "D"}},                // kinds 1-3 from today on
                      TFilterCase{1, 0, {"A", "A1", "A2", "D"}},                // this session
                      TFilterCase{7, 5, {}}));                                  // no kind

TEST_F(LogFilter, TheSameFilterAgainDoesNotRefilter) {
  // Applying the filter publishes one batch; applying the identical filter again must publish
  // none.
  Filter(2, 1);
  const int before = batches.Count;
  Filter(2, 1);
  EXPECT_EQ(batches.Count, before);
  // Date 5 admits yesterday's B, so the change publishes exactly one more batch and B joins A and
  // A1.
  Filter(2, 5);
  EXPECT_EQ(batches.Count, before + 1);
  EXPECT_EQ(Shown(), (std::set<std::string>{"A", "A1", "B"}));
}

TEST_F(LogFilter, ChangesFollowTheFilterWithoutARebuild) {
  Filter(2, 1);
  // A new error below C brings C in; deleting A1 takes A out with it.
  names[model->AddEntry(c, QStringLiteral("C2"), OleDateOf(QDateTime::currentDateTime()), QStringLiteral("m"), crcError)
            ->GetID()] = "C2";
  // The node is looked up by its id and deleted; after the tick, A has no passing child left and A
  // is itself a success, so it drops out too.
  model->DeleteNodes({model->FindNodeByID(a1)});
  model->TimerTick();
  EXPECT_EQ(Shown(), (std::set<std::string>{"C", "C2"}));
}

// The log view's tree list over the client log: each published change
// reloads it once, with the filtered entries only; it never edits the log.
TEST_F(LogFilter, TheTreeListShowsTheFilteredLogAndReloadsOncePerChange) {
  QWidget owner;
  // Owned by owner and destroyed with it at the end of the test.
  auto* view = new TcxVirtualTreeList(&owner);
  view->CreateColumn(QStringLiteral("Operation"), QStringLiteral("Operation"));
  TAppLogTreeListDataSource source(model);
  view->SetDataSource(&source);
  // Counts the resets of the view's Qt model, which is how the tree list reloads.
  QSignalSpy resets(view->model(), &QAbstractItemModel::modelReset);
  Filter(0, 5);
  EXPECT_EQ(view->NodeCount(), 6) << "the entry of kind 5 is not shown";
  // Cleared so that only the resets caused by the next filter are counted.
  resets.clear();

  Filter(2, 1);
  EXPECT_EQ(resets.count(), 1);
  ASSERT_EQ(view->NodeCount(), 2);
  // NodeOfRecord maps a model node to its view index; checking the parent confirms that the
  // ancestor is kept in the hierarchy.
  const QModelIndex child = view->NodeOfRecord(model->FindNodeByID(a1));
  EXPECT_EQ(view->NodeValue(child, 0).toString(), QStringLiteral("A1"));
  EXPECT_EQ(view->NodeValue(child.parent(), 0).toString(), QStringLiteral("A"));

  // Each editing call on the data source must throw a std::exception whose text is the method name
  // followed by " method call is not allowed."; a call that returns is recorded as a failure.
  const std::pair<std::function<void()>, const char*> refused[] = {
      {[&] { source.AppendRecord(); }, "AppendRecord"},
      {[&] { source.InsertRecord(nullptr); }, "InsertRecord"},
      {[&] { source.DeleteRecord(nullptr); }, "DeleteRecord"},
      {[&] { source.SetRecordCount(0); }, "SetRecordCount"},
      {[&] { source.DeleteChildItems(nullptr); }, "DeleteChildItems"}};
  for (const auto& [call, method] : refused) {
    try {
      call();
      ADD_FAILURE() << "allowed: " << method;
    } catch (const std::exception& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), QLatin1String(method) + QStringLiteral(" method call is not allowed."));
    }
  }
  // The refused calls left the filtered model as it was.
  EXPECT_EQ(model->GetSnapshotNodeCount(), 2);
  // The source is declared after owner, so it is destroyed before the view; detaching first means
  // the view never refers to a destroyed source.
  view->SetDataSource(nullptr);
}

// The filter preferences apply to the server log's mirror as to the
// client's own log.
TEST_F(ClientLog, TheFilterPreferencesFilterTheServerLogMirrorToo) {
  Start();
  TServerLogModelSink* serverLog = log->GetServerLogSink();
  ASSERT_NE(serverLog, nullptr);
  TOleSerializationStream entries;
  const double now = OleDateOf(QDateTime::currentDateTime());
  // The field order of each record (id, parent, operation, kind, message, date) is the order that
  // LoadModel reads; entry 2 is an error under entry 1.
  for (const auto& [id, parent, kind] : {std::tuple{1, -1, crcSuccess}, {2, 1, crcError}, {3, -1, crcWarning}}) {
    entries.WriteInteger(id);
    entries.WriteInteger(parent);
    entries.WriteWideString(QStringLiteral("Operation %1").arg(id));
    entries.WriteInteger(kind);
    entries.WriteWideString(QStringLiteral("Message"));
    entries.WriteDouble(now);
  }
  QVariant data;
  entries.SaveToVariant(data);
  serverLog->LoadModel(data);

  TBasePreferenceGroup* group = TPreferencesManager::GetInstance()->FindGroup(AppLogPresentationGroupName);
  ASSERT_NE(group, nullptr);
  group->GetParameter(QStringLiteral("FilterLogType"))->SetAsInteger(2);
  group->GetParameter(QStringLiteral("FilterLogDate"))->SetAsInteger(5);
  // Changing the parameters alone is not enough: the log manager applies the filter only once the
  // group notifies its listeners.
  group->NotifyListeners();
  std::set<int> shown;
  for (int i = 0; i < serverLog->GetNodeCount(); ++i) shown.insert(serverLog->GetNode(i)->ID);
  // Type 2 keeps only entry 2, the error; entry 1 comes along as its parent, and warning 3 is left
  // out.
  EXPECT_EQ(shown, (std::set<int>{1, 2})) << "the error with its ancestor";

  // Type 1 also admits warnings, so entry 3 joins and all three entries show.
  group->GetParameter(QStringLiteral("FilterLogType"))->SetAsInteger(1);
  group->NotifyListeners();
  EXPECT_EQ(serverLog->GetNodeCount(), 3);
}

// Filter values as the table maps them: (0, 0) gives every kind since the session start; (1, 1)
// warnings, errors and cancels since today's midnight; (2, 2) errors for the last 7 days; date 4
// one year back; date 9 gives no lower limit (0).
TEST(LogFilterPreferences, DatesFollowTheTable) {
  const QDateTime now = QDateTime::currentDateTime();
  TLogKinds kinds = 0;
  // Starts at -1, so the first call is seen to overwrite the date.
  double minDate = -1;
  TClientLogManager::TranslateFilter(0, 0, kinds, minDate);
  EXPECT_EQ(kinds, AllLogKinds);
  EXPECT_EQ(minDate, SessionStart());
  TClientLogManager::TranslateFilter(1, 1, kinds, minDate);
  EXPECT_EQ(kinds, (1u << crcWarning) | (1u << crcError) | (1u << crcCanceled));
  EXPECT_DOUBLE_EQ(minDate, OleDateOf(now.date().startOfDay()));
  TClientLogManager::TranslateFilter(2, 2, kinds, minDate);
  EXPECT_EQ(kinds, 1u << crcError);
  // The tolerance of 0.01 day (about 14 minutes) covers the time between taking now and the call.
  EXPECT_NEAR(minDate, OleDateOf(now) - 7, 0.01);
  TClientLogManager::TranslateFilter(2, 4, kinds, minDate);
  EXPECT_NEAR(minDate, OleDateOf(now.addYears(-1)), 0.01);
  TClientLogManager::TranslateFilter(2, 9, kinds, minDate);
  EXPECT_EQ(minDate, 0);
}

}  // namespace
