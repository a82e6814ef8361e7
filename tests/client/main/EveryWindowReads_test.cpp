// Every window of the console under the dark theme and the dark-framed ones
// (Darkroom, Black, Office 2010 Black) and the default (Office 2010 Blue),
// measured as drawn: each text of it reads at 4.5:1 or more against what it
// stands on, and each control that takes the focus shows it by a mark that
// stands out at 3:1 or more from what it covers (WindowReading.h).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <vector>

#include "AboutPanelSoftware_Form.h"
#include "AppAbout_Form.h"
#include "ClientTestProcess.h"
#include "DialogTestSupport.h"
#include "EnterLayout_Form.h"
#include "Help_Form.h"
#include "MessageBox_Form.h"
#include "NetworkWizards_Unit.h"
#include "PreferenceTestSupport.h"
#include "Preferences_Form.h"
#include "SkinnedApplication.h"
#include "TAbortCmdWizardController_Unit.h"
#include "TAddMachinesToQueueWizardController_Unit.h"
#include "TClientScheduleStorageController_Unit.h"
#include "TEventEditInfo_Unit.h"
#include "TEventShutdownWizardController_Unit.h"
#include "TMessageBoxWithDetails_Form.h"
#include "TShutdownTaskEditInfo_Unit.h"
#include "TUserShutdownWizardController_Unit.h"
#include "TWizSetupSendMessageOperation_Frame.h"
#include "WindowReading.h"
#include "Wizard_Form.h"
#include "scheduler/SchedulerStorage.h"

namespace {

const char* const kSkins[] = {"Darkroom", "Black", "Office2010Black", "Office2010Blue"};

// Reads a window as it is now under Name: its texts and, when Focus, the
// marks of its controls as Tab walks them.
using TRead = std::function<void(QWidget* Window, const QString& Name, bool Focus)>;

// A window of the console: how it is opened and read, page by page.
struct TWindowCase {
  const char* Name;
  std::function<void(const TRead&)> Open;
};

// A modal dialog: Run opens it and waits in its exec(); Read reads it once
// it is up, then closes it.
void ReadModal(const TRead& Read, const QString& Name, const std::function<void()>& Run) {
  bool read = false;
  test::OnModal onModal([&](QWidget* Modal) {
    Read(Modal, Name, true);
    read = true;
    Modal->close();
  });
  Run();
  EXPECT_TRUE(read) << Name.toStdString() << " did not open";
}

// A wizard: each page in turn, Next taking it on while it can.
void ReadWizard(const TRead& Read, const QString& Caption, std::unique_ptr<TBaseWizardController> Controller) {
  auto form = std::make_unique<TWizardForm>(Caption, std::move(Controller));
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->CurrentPage != nullptr; }, 5000));
  for (int page = 1;; ++page) {
    if (auto* message = qobject_cast<TWizSetupSendMessageOperationFrame*>(form->CurrentPage))
      message->meMessage->setPlainText(QStringLiteral("Please save your work."));
    Read(form.get(), Caption + QStringLiteral(", page %1 (%2)").arg(page).arg(form->CurrentPage->objectName()), true);
    TWizBaseFrame* shown = form->CurrentPage;
    if (!form->btnNext->isVisible() || !form->btnNext->isEnabled()) break;
    form->Next();
    if (form->CurrentPage == shown) break;
  }
}

class EveryWindowReads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::StartClientProcess();
    // The caret steady, so that a focused edit is grabbed as it shows.
    QApplication::setCursorFlashTime(0);
  }

  // Every case under every skin; the findings in one message.
  void ReadAll(const std::vector<TWindowCase>& Cases) {
    test::SkinnedApplication skinned(DUSKLANE_BIN_DIR);
    test::RecordingPreferences preferences;
    std::vector<QString> findings;
    int texts = 0, marks = 0;
    for (const char* skin : kSkins) {
      ASSERT_TRUE(SkinManager()->GetActiveSkinName() == skin || SkinManager()->SetActiveSkin(skin)) << skin;
      QApplication::processEvents();
      const TRead read = [&](QWidget* Window, const QString& Name, bool Focus) {
        test::TWindowReading reading(Window, QString::fromLatin1(skin) + QStringLiteral(", ") + Name);
        const int read = reading.ReadTexts();
        EXPECT_GT(read, 0) << Name.toStdString() << ": no text read";
        texts += read;
        if (Focus) marks += reading.ReadFocusMarks();
        findings.insert(findings.end(), reading.Findings.begin(), reading.Findings.end());
      };
      for (const TWindowCase& c : Cases) {
        SCOPED_TRACE(std::string(skin) + ", " + c.Name);
        c.Open(read);
      }
    }
    std::printf("%d texts and %d focus marks read\n", texts, marks);
    QString all;
    for (const QString& finding : findings) all += finding + QLatin1Char('\n');
    EXPECT_TRUE(findings.empty()) << findings.size() << " findings:\n" << all.toStdString();
  }
};

TEST_F(EveryWindowReads, AboutMessagesDialogsAndHelp) {
  // The About box is made once, before the theme changes, as the program
  // makes it.
  std::unique_ptr<TAppAboutForm> about;
  std::vector<TWindowCase> cases{
      {"About",
       [&](const TRead& Read) {
         if (!about) {
           about = std::make_unique<TAppAboutForm>();
           about->AfterConstruction();
           about->SetPanels({new TAboutPanelSoftware});
         }
         about->show();
         ASSERT_TRUE(QTest::qWaitForWindowExposed(about.get()));
         Read(about.get(), QStringLiteral("About"), true);
         // The product's word mark is a picture of text: its ink against the
         // box's ground, as drawn.
         auto* mark = about->findChild<QLabel*>(QStringLiteral("imgApplicationLabel"));
         ASSERT_TRUE(mark);
         const QImage drawn = mark->grab().toImage().convertToFormat(QImage::Format_RGB32);
         const QColor ground = test::Ground(drawn, drawn.rect(), QColor());
         double farthest = 1;
         for (int y = 0; y < drawn.height(); ++y)
           for (int x = 0; x < drawn.width(); ++x)
             farthest = std::max(farthest, SkinContrastRatio(QColor::fromRgb(drawn.pixel(x, y)), ground));
         EXPECT_GE(farthest, test::kTextContrast) << SkinManager()->GetActiveSkinName().toStdString()
                                                  << ", About: the word mark on " << ground.name().toStdString();
         about->hide();
       }},
      {"Message boxes",
       [](const TRead& Read) {
         for (const TMsgBoxType type : {mbtInformation, mbtConfirmation, mbtWarning, mbtError})
           ReadModal(Read, QStringLiteral("Message box %1").arg(type), [type] {
             TMessageBoxForm::ShowTypedMessageBox(QStringLiteral("The task \"Night\" will be deleted. Continue?"),
                                                  QStringLiteral("Confirm"), 1, {mbYes, mbNo, mbCancel}, type);
           });
         // With its details open.
         bool read = false;
         test::OnModal details([&](QWidget* Modal) {
           if (auto* box = qobject_cast<TMessageBoxWithDetailsForm*>(Modal)) box->ToggleDetails();
           QApplication::processEvents();
           Read(Modal, QStringLiteral("Message box with details"), true);
           read = true;
           Modal->close();
         });
         const QStringList lines{QStringLiteral("Connection refused (127.0.0.1:1111)")};
         TMessageBoxWithDetailsForm::ShowMessageBoxWithDetails(QStringLiteral("The server could not be reached."),
                                                               QStringLiteral("Error"), &lines, 1, {mbOK},
                                                               QStringLiteral("BASEAPP_ErrorMsg_32"));
         EXPECT_TRUE(read);
       }},
      {"Create New Layout",
       [](const TRead& Read) {
         TEnterLayoutForm form(nullptr, {QStringLiteral("Default"), QStringLiteral("Second")});
         form.Prepare(QStringLiteral("Default"), QStringLiteral("Third"));
         form.show();
         ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
         Read(&form, QStringLiteral("Create New Layout"), true);
       }},
      {"Help",
       [](const TRead& Read) {
         THelpForm* help = THelpForm::ShowTopic(QStringLiteral(HELP_FOLDER), 0);
         ASSERT_TRUE(help);
         ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
         Read(help, QStringLiteral("Help"), true);
         delete THelpForm::Instance();
       }},
      {"Tray balloon",
       [](const TRead&) {
         // The system draws the balloon in the tool tips' colours.
         const QPalette palette = QApplication::palette();
         const double ratio =
             SkinContrastRatio(palette.color(QPalette::ToolTipText), palette.color(QPalette::ToolTipBase));
         EXPECT_GE(ratio, test::kTextContrast) << "tray balloon";
       }},
  };
  ReadAll(cases);
}

TEST_F(EveryWindowReads, PreferencesEveryPage) {
  std::vector<TWindowCase> cases{
      {"Preferences", [](const TRead& Read) {
         TPreferencesForm form;
         auto* bar = form.findChild<QTreeWidget*>(QStringLiteral("NavBar"));
         ASSERT_TRUE(bar);
         // Each page, chosen in the page list while it has the focus.
         bool read = false;
         test::OnModal walk([&](QWidget* Modal) {
           for (int i = 0; i < bar->topLevelItemCount(); ++i)
             for (int j = 0; j < bar->topLevelItem(i)->childCount(); ++j) {
               QTreeWidgetItem* item = bar->topLevelItem(i)->child(j);
               bar->setFocus(Qt::TabFocusReason);
               bar->setCurrentItem(item);
               QApplication::processEvents();
               Read(Modal, QStringLiteral("Preferences, ") + item->text(0), true);
             }
           read = true;
           Modal->close();
         });
         form.ShowPreferences(QString());
         EXPECT_TRUE(read);
       }}};
  ReadAll(cases);
}

TEST_F(EveryWindowReads, Wizards) {
  TClientScheduleStorageController storage;
  std::vector<std::unique_ptr<TShutdownTaskEditInfo>> infos;
  auto runNow = [&](TActionType Type) {
    infos.push_back(std::make_unique<TShutdownTaskEditInfo>(true));
    infos.back()->ActionType = Type;
    return std::make_unique<TUserShutdownWizardController>(infos.back().get());
  };
  auto newTask = [&](TActionType Type) {
    TcxSchedulerEvent* event = storage.GetStorage()->CreateEvent();
    event->SetCaption(QStringLiteral("Night"));
    event->SetCustomFieldValue(QStringLiteral("ActionType"), int(Type));
    infos.push_back(std::make_unique<TEventEditInfo>(true, event, false));
    return std::make_unique<TEventShutdownWizardController>(static_cast<TEventEditInfo*>(infos.back().get()));
  };
  struct {
    const char* caption;
    std::function<std::unique_ptr<TBaseWizardController>()> make;
  } wizards[] = {
      {"Lock Workstation Wizard", [&] { return runNow(atLockWorkstation); }},
      {"Send Message Wizard", [&] { return runNow(atSendMessage); }},
      {"Wake On LAN Wizard", [&] { return runNow(atWakeOnLAN); }},
      {"Unlock Devices Wizard", [&] { return runNow(atUnlockDevices); }},
      {"New Scheduled Shutdown", [&] { return newTask(atShutdown); }},
      {"New Scheduled Message", [&] { return newTask(atSendMessage); }},
      {"Abort Task Execution", [] { return std::make_unique<TAbortCmdWizardController>(); }},
      {"Add to Operation Queue", [] { return std::make_unique<TAddMachinesToQueueWizardController>(); }},
      {"Network Enumeration Wizard", [] { return std::make_unique<TEnumerationWizardController>(); }},
      {"Add Machines",
       [] { return std::make_unique<TAddManuallyWizardController>(QList<TBaseServerModelNode*>()); }},
  };
  std::vector<TWindowCase> cases;
  for (const auto& w : wizards)
    cases.push_back({w.caption, [&w](const TRead& Read) { ReadWizard(Read, QLatin1String(w.caption), w.make()); }});
  ReadAll(cases);
}

}  // namespace
