// Every window of the console under the dark theme and the dark-framed ones
// (Darkroom, Black, Office 2010 Black) and the default (Office 2010 Blue),
// measured as drawn: each text of it reads at 4.5:1 or more against what it
// stands on, and each control that takes the focus shows it by a mark that
// stands out at 3:1 or more from what it covers (WindowReading.h).
//
// The windows are not listed here: the console's own start-up makes its
// windows in this process against Tarnhub.exe as ADMIN's service, and the
// crawl (WindowCrawl.h) finds them from there. It follows the start against
// a server whose system database cannot open, connects, then triggers every
// action of the main window (ribbon, menus, context menus and panes) with a
// machine and a task selected, the schedule's again with a recurring task,
// and the credentials pane's with that pane shown. Each skin is a run of its
// own (a CTest test each, "--gtest_filter=*/<skin>").
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QTest>
#include <QTreeView>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "AlternateCredentials_Frame.h"
#include "AppAbout_Form.h"
#include "ClientCoreTestSupport.h"
#include "DialogTestSupport.h"
#include "DusklaneStartup_Unit.h"
#include "FakeClientProcess.h"
#include "MessageBox_Form.h"
#include "NewerDatabase.h"
#include "PreferenceTestSupport.h"
#include "ShutdownMain_Form.h"
#include "ShutdownScheduler_Frame.h"
#include "SkinnedApplication.h"
#include "SmtpSink.h"
#include "TClientOperationsManager_Unit.h"
#include "TClientScheduleManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TMessageBoxWithDetails_Form.h"
#include "TPreferencesManager_Unit.h"
#include "UpdateServer.h"
#include "WindowCrawl.h"
#include "WindowReading.h"
#include "widgets/NavBar.h"
#include "widgets/SchedulerControl.h"

using namespace clienttest;
namespace fs = std::filesystem;

namespace {

const char* const kSkins[] = {"Darkroom", "Black", "Office2010Black", "Office2010Blue"};

// An OLE date years ahead: tasks then never run here.
constexpr double kDay = 50000.0;

const char kNetwork[] = R"(
[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin

[machine PC1]
address = {net}.81
trusted = ADMIN
)";

// Actions that act at once, without a window to cancel: they are not
// triggered. Each names what it would do.
const QStringList kActing{
    "aiRetrieveMACAddr",    // scans the selected machines
    "aiCleanUp",            // cleans the selected machines up
    "aiServerStart",        // starts the server's service
    "aiServerStop",         // stops it
    "aiExit",               // ends the console
    "aiShowMainWindow",     // hides the main window to the tray
    "RunNow",               // runs the selected task
    "RestoreDefaultState",  // restores the selected task's occurrences
};

// Windows the crawl must come to, by title: a guard that it still finds
// its way to them, not the list it walks.
const char* const kMustReach[] = {
    // Reached from the main window's actions and menus.
    "Edit Task Recurrence", "Go To Date", "Machine Properties", "Switch Quorlin Dusklane Server Account",
    "CredentialsPopup", "Create Database", "Open Database", "About", "Contents - Dusklane Help", "Preferences",
    "Clear Network Browser", "Customize",
    // The wizards.
    "Network Enumeration Wizard", "Add Machines", "Add to Operation Queue", "Abort Task Execution",
    "Create New Scheduled Task", "Shutdown Wizard", "Send Message Wizard", "Wake On LAN Wizard",
    "Lock Workstation Wizard", "Unlock Devices Wizard",
    // From a window: a preference page's button, the update check's proxy.
    "Create New Layout", "Send Test E-mail", "Connect to 'Proxy Server'",
    // At the start, from a server without its database.
    "Select Database Location", "Connection Failed",
};

class EveryWindowReads : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    StartClientProcess();
    RegisterClientScheduleManager();
    // The caret steady, so that a focused edit is grabbed as it shows.
    QApplication::setCursorFlashTime(0);
  }

  // Reads Window under the skin of the case; the findings gather.
  void Read(QWidget* Window, const QString& Name, bool AsItStands) {
    QPointer<QWidget> window(Window);
    test::TWindowReading reading(Window, QString::fromLatin1(GetParam()) + QStringLiteral(", ") + Name);
    reading.LetEventsRun = !AsItStands;
    const int read = reading.ReadTexts();
    if (read == 0) problems.append(Name + QStringLiteral(": no text read"));
    texts += read;
    marks += reading.ReadFocusMarks();
    findings.insert(findings.end(), reading.Findings.begin(), reading.Findings.end());
    if (auto* about = qobject_cast<TAppAboutForm*>(window.data())) ReadWordMark(about);
  }

  // The product's word mark is a picture of text: its ink against the
  // box's ground, as drawn.
  void ReadWordMark(TAppAboutForm* About) {
    auto* mark = About->findChild<QLabel*>(QStringLiteral("imgApplicationLabel"));
    if (!mark) {
      problems.append(QStringLiteral("About: no word mark"));
      return;
    }
    const QImage drawn = mark->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor ground = test::Ground(drawn, drawn.rect(), QColor());
    double farthest = 1;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x)
        farthest = std::max(farthest, SkinContrastRatio(QColor::fromRgb(drawn.pixel(x, y)), ground));
    if (farthest < test::kTextContrast)
      findings.push_back(QString::fromLatin1(GetParam()) + QStringLiteral(", About: the word mark on ") + ground.name() +
                         QStringLiteral(" reaches %1:1").arg(farthest, 0, 'f', 2));
  }

  std::vector<QString> findings;
  QStringList problems;
  int texts = 0, marks = 0;
};

// Web addresses the windows open are noted, never handed to a browser.
class TWebAddresses : public QObject {
  Q_OBJECT

 public:
  TWebAddresses() {
    for (const char* scheme : {"http", "https"}) QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "Open");
  }
  ~TWebAddresses() override {
    for (const char* scheme : {"http", "https"}) QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
  }
  QStringList Opened;

 public slots:
  void Open(const QUrl& Address) { Opened.append(Address.toString()); }
};

// The index of the first row under Parent of View whose text is Text.
QModelIndex Row(QAbstractItemView* View, const QString& Text, const QModelIndex& Parent = QModelIndex()) {
  QAbstractItemModel* model = View->model();
  for (int row = 0; model && row < model->rowCount(Parent); ++row) {
    const QModelIndex index = model->index(row, 0, Parent);
    if (index.data().toString() == Text) return index;
    if (const QModelIndex below = Row(View, Text, index); below.isValid()) return below;
  }
  return QModelIndex();
}

// Focuses and selects the row named Text of View; false when there is none.
bool SelectRow(QAbstractItemView* View, const QString& Text) {
  const QModelIndex index = Row(View, Text);
  if (!index.isValid()) return false;
  // The focus comes anew, as a click brings it: the window follows it.
  View->clearFocus();
  View->setFocus(Qt::OtherFocusReason);
  View->setCurrentIndex(index);
  View->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QApplication::processEvents();
  return true;
}

TEST_P(EveryWindowReads, EveryWindowTheConsoleOpens) {
  const QString skin = QLatin1String(GetParam());
  OnAdmin admin(kNetwork);
  const fs::path drive = admin.net.Root("ADMIN") / "drives" / "C";
  // The server starts without a system database it can open: the console's
  // connection asks where it is.
  test::PlantNewerDatabase(drive / "ProgramData/Quorlin/Dusklane/v5/Data");
  ASSERT_TRUE(admin.Control("start"));

  // The update check goes through a proxy on the loopback that asks for
  // credentials; the test e-mail goes to a sink there.
  test::UpdateTestKeys keys;
  std::ofstream(drive / "Windows/System32/drivers/etc/hosts", std::ios::app) << "127.0.0.1 update.test\n";
  test::UpdateSet updates;
  updates.Publish("update.json", 4, QStringLiteral("What is new"), {}, &keys.key);
  test::UpdateServer updateServer(updates, keys.certificates, {QStringLiteral("--proxy"), QStringLiteral("proxy-user"),
                                                               QStringLiteral("pw")});
  test::SmtpSink mail({});
  {
    TDusklaneApplication* app = CreateApplication<TDusklaneApplication>();
    ASSERT_TRUE(app->Initialize());
    app->Settings->WriteString(QStringLiteral("Update"), QStringLiteral("InfoURL"),
                               QStringLiteral("https://update.test:%1/update.json").arg(updateServer.port));
    app->Settings->WriteString(QStringLiteral("Update"), QStringLiteral("MajorInfoURL"),
                               QStringLiteral("https://update.test:%1/major.json").arg(updateServer.port));
    TPreferencesManager* prefs = TPreferencesManager::GetInstance();
    TBasePreferenceGroup* proxy = prefs->GetGroup(QStringLiteral("Proxy Configuration"));
    proxy->GetParameter(QStringLiteral("AccessType"))->SetAsInteger(2);
    proxy->GetParameter(QStringLiteral("Server"))->SetAsString(QStringLiteral("127.0.0.1"));
    proxy->GetParameter(QStringLiteral("Port"))->SetAsInteger(updateServer.proxyPort);
    prefs->SaveGroup(proxy);
    ASSERT_EQ(app->RegistryManager->Save(), 0u);
    FreeApplication();
  }
  TDusklaneApplication* app = CreateApplication<TDusklaneApplication>();
  ASSERT_TRUE(app->Initialize());
  ASSERT_TRUE(app->OpenSystemDatabase());
  // The build's skin libraries, as beside the program.
  app->ApplicationFolder = QStringLiteral(DUSKLANE_BIN_DIR "/");
  SkinManager()->LoadSkins();
  ASSERT_TRUE(SkinManager()->GetActiveSkinName() == skin || SkinManager()->SetActiveSkin(skin)) << skin.toStdString();

  TWebAddresses web;
  test::TWindowCrawl crawl(
      [this](QWidget* Window, const QString& Name, bool AsItStands) { Read(Window, Name, AsItStands); });
  TShutdownMainForm5* form = CreateConsoleForms([](const QString&) {});
  // Hidden before it goes, as the program closes it first.
  struct TFormsEnd {
    TShutdownMainForm5* Form;
    ~TFormsEnd() {
      Form->hide();
      QApplication::processEvents();
      FreeConsoleForms(Form);
      FreeApplication();
    }
  } formsEnd{form};
  form->resize(1900, 1000);
  crawl.StartFrom(form);
  // The start: the connection fails on the server's database, whose
  // folder is asked for (and not given).
  crawl.Follow(QStringLiteral("Start"), [form] { form->show(); });

  // The server's database usable again, and a connection by the ribbon's
  // Connect.
  ASSERT_TRUE(admin.Control("stop"));
  fs::remove_all(drive / "ProgramData/Quorlin/Dusklane/v5/Data");
  ASSERT_TRUE(admin.Control("start"));
  const int checks = form->DatabaseChecks();
  crawl.Follow(QStringLiteral("Connect"), [form] { form->Action(QStringLiteral("aiServerConnection"))->trigger(); });
  TClientScheduleManager* schedule = ClientScheduleManager();
  ASSERT_TRUE(WaitUntil([&] {
    return form->DatabaseChecks() > checks && schedule && schedule->GetLoadState() == slsLoaded;
  }, 120000)) << "state " << int(app->Controller->GetState()) << ", checks " << form->DatabaseChecks() << ", schedule "
              << (schedule ? int(schedule->GetLoadState()) : -1);

  // PC1 in WORKGROUP, added by another client; the test e-mail's server.
  fakeclient::TFakeClientProcess fake(FAKE_CLIENT, admin.net.folder() / "fake.out");
  ASSERT_TRUE(fake.Started());
  fake.Send("connect\ncall GetOperationsManager CMD_AddMachines s:WORKGROUP ay:" + fakeclient::HexInt(1) +
            fakeclient::HexWide("PC1") + "\n");
  ASSERT_TRUE(fake.WaitFor("reply CMD_AddMachines")) << fake.Output();
  auto* network = form->findChild<QAbstractItemView*>(QStringLiteral("tvNetwork"));
  ASSERT_NE(network, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return Row(network, QStringLiteral("PC1")).isValid(); }));
  {
    TPreferencesManager* prefs = TPreferencesManager::GetInstance();
    TBasePreferenceGroup* mailbox = prefs->GetGroup(QStringLiteral("Mailbox Configuration"));
    mailbox->GetParameter(QStringLiteral("MailServer"))->SetAsString(QStringLiteral("127.0.0.1"));
    mailbox->GetParameter(QStringLiteral("Port"))->SetAsInteger(mail.port);
    mailbox->GetParameter(QStringLiteral("EmailAddress"))->SetAsString(QStringLiteral("admin@example.test"));
    prefs->SaveGroup(mailbox);
  }

  // Two tasks years ahead, so that they never run here: one of its own and
  // a daily one.
  auto newTask = [&](const QString& Caption, bool Daily) {
    TcxSchedulerEvent* edited = schedule->CreateControlEvent();
    edited->SetCaption(Caption);
    edited->SetStart(kDay + (Daily ? 0.25 : 0.5));
    edited->SetFinish(kDay + (Daily ? 0.25 : 0.5) + 1.0 / 48);
    if (Daily) {
      edited->SetEventType(EventTypePattern);
      edited->SetRecurrenceInfoData("V=1;Kind=Daily;Periodicity=1;DayType=0;Index=1;Days=;Count=-1;Finish=;Dismiss=");
    }
    edited->SetCustomFieldValue(QStringLiteral("ActionType"), 9);
    TcxSchedulerEvent* local = nullptr;
    EXPECT_TRUE(schedule->ModifyTask(local, edited, false));
    edited->Delete();
  };
  newTask(QStringLiteral("Lock"), false);
  newTask(QStringLiteral("Daily lock"), true);

  auto* frame = static_cast<TShutdownSchedulerFrame*>(form->SchedulerFrame());
  auto* credentials = form->findChild<QAbstractItemView*>(QStringLiteral("tvAltCredentials"));
  auto* credentialsPane = form->findChild<TAlternateCredentialsFrame*>();
  ASSERT_TRUE(credentials && credentialsPane);
  // The console between two steps: no operation of the server's (the
  // machines' refresh) or its own runs, which would keep commands off for
  // a while.
  auto idle = [&] {
    auto* operations = dynamic_cast<TClientOperationsManager*>(TOperationsManager::Instance());
    EXPECT_TRUE(WaitUntil([&] { return !operations || (!operations->GetServerOperationsRunning() && !operations->IsBusy()); },
                          120000));
    QApplication::processEvents();
  };
  // PC1 selected in the network tree and Caption's task in the calendar.
  auto select = [&](const QString& Caption) {
    idle();
    form->activateWindow();
    form->NavBar()->SetActiveGroupIndex(0);
    EXPECT_TRUE(SelectRow(network, QStringLiteral("PC1")));
    frame->SetAnchorDate(SchedulerDay(OleToSchedulerTime(kDay)));
    frame->ChangeView(svDay);
    TSchedulerControl* calendar = frame->Scheduler();
    for (int i = 0; i < calendar->GetEventCount(); ++i)
      if (calendar->GetEvent(i)->GetCaption() == Caption) frame->SelectTask(calendar->GetEvent(i));
    QApplication::processEvents();
  };
  // The server's own work after the machines came (their MAC addresses)
  // keeps the network's commands off until it ends.
  select(QStringLiteral("Lock"));
  ASSERT_TRUE(WaitUntil([&] { return form->Action(QStringLiteral("aiNewtorkWizard"))->isEnabled(); }, 120000));
  crawl.CrawlControls(form, kActing, [&] { select(QStringLiteral("Lock")); });
  crawl.CrawlControls(frame, kActing, [&] { select(QStringLiteral("Daily lock")); });
  crawl.CrawlControls(credentialsPane, kActing, [&] {
    idle();
    form->activateWindow();
    form->NavBar()->SetActiveGroupIndex(1);
    EXPECT_TRUE(SelectRow(credentials, QStringLiteral("PC1")));
  });

  // Every window reached, by name, and how.
  std::printf("%zu windows reached under %s:\n", crawl.Reached.size(), GetParam());
  QStringList names;
  for (const test::TReachedWindow& reached : crawl.Reached) {
    std::printf("  %s%s  <- %s\n", reached.Name.toUtf8().constData(), reached.Read ? "" : " (read before)",
                reached.Via.toUtf8().constData());
    names.append(reached.Name);
  }
  std::printf("%d texts and %d focus marks read; web addresses opened: %s\n", texts, marks,
              web.Opened.join(QStringLiteral(", ")).toUtf8().constData());
  for (const char* title : kMustReach) EXPECT_TRUE(names.contains(QLatin1String(title))) << title << " not reached";
  problems += crawl.Problems;
  EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
  QString all;
  for (const QString& finding : findings) all += finding + QLatin1Char('\n');
  EXPECT_TRUE(findings.empty()) << findings.size() << " findings:\n" << all.toStdString();

}

INSTANTIATE_TEST_SUITE_P(Skins, EveryWindowReads, ::testing::ValuesIn(kSkins),
                         [](const ::testing::TestParamInfo<const char*>& Info) { return std::string(Info.param); });

// The message boxes of every kind, one with its details open, and the tray
// balloon, which the system draws in the tool tips' colours: what the crawl
// meets only in some of their forms.
TEST(EveryMessageBoxReads, EveryKindUnderEverySkin) {
  test::StartClientProcess();
  QApplication::setCursorFlashTime(0);
  test::SkinnedApplication skinned(DUSKLANE_BIN_DIR);
  test::RecordingPreferences preferences;
  std::vector<QString> findings;
  for (const char* skin : kSkins) {
    ASSERT_TRUE(SkinManager()->GetActiveSkinName() == skin || SkinManager()->SetActiveSkin(skin)) << skin;
    QApplication::processEvents();
    auto read = [&](QWidget* Window, const QString& Name) {
      test::TWindowReading reading(Window, QString::fromLatin1(skin) + QStringLiteral(", ") + Name);
      EXPECT_GT(reading.ReadTexts(), 0) << Name.toStdString();
      reading.ReadFocusMarks();
      findings.insert(findings.end(), reading.Findings.begin(), reading.Findings.end());
    };
    for (const TMsgBoxType type : {mbtInformation, mbtConfirmation, mbtWarning, mbtError}) {
      bool shown = false;
      test::OnModal answer([&](QWidget* Modal) {
        read(Modal, QStringLiteral("Message box %1").arg(type));
        shown = true;
        Modal->close();
      });
      TMessageBoxForm::ShowTypedMessageBox(QStringLiteral("The task \"Night\" will be deleted. Continue?"),
                                           QStringLiteral("Confirm"), 1, {mbYes, mbNo, mbCancel}, type);
      EXPECT_TRUE(shown) << type;
    }
    bool shown = false;
    test::OnModal details([&](QWidget* Modal) {
      if (auto* box = qobject_cast<TMessageBoxWithDetailsForm*>(Modal)) box->ToggleDetails();
      QApplication::processEvents();
      read(Modal, QStringLiteral("Message box with details"));
      shown = true;
      Modal->close();
    });
    const QStringList lines{QStringLiteral("Connection refused (127.0.0.1:1111)")};
    TMessageBoxWithDetailsForm::ShowMessageBoxWithDetails(QStringLiteral("The server could not be reached."),
                                                          QStringLiteral("Error"), &lines, 1, {mbOK},
                                                          QStringLiteral("BASEAPP_ErrorMsg_32"));
    EXPECT_TRUE(shown);
    const QPalette palette = QApplication::palette();
    EXPECT_GE(SkinContrastRatio(palette.color(QPalette::ToolTipText), palette.color(QPalette::ToolTipBase)),
              test::kTextContrast)
        << skin << ", tray balloon";
  }
  QString all;
  for (const QString& finding : findings) all += finding + QLatin1Char('\n');
  EXPECT_TRUE(findings.empty()) << findings.size() << " findings:\n" << all.toStdString();
}

}  // namespace

#include "EveryWindowReads_test.moc"
