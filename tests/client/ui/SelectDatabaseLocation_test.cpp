// The database location dialog: the failure and the log it shows, the
// folder's check, the log panel, and what Execute hands back.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include "DialogTestSupport.h"
#include "SelectDatabaseLocation_Form.h"
#include "TBottomPanel_Frame.h"
#include "TDialogDecorator_Frame.h"
#include "widgets/Button.h"
#include "widgets/ButtonEdit.h"

namespace {

class SelectDatabaseLocationTest : public ::testing::Test {
 protected:
  // Creates the shared test application before each test builds a dialog.
  void SetUp() override { test::App(); }
};

TEST_F(SelectDatabaseLocationTest, ShowsTheFailureAndUnfoldsTheLog) {
  TSelectDatabaseLocationForm Form;
  // Prepare takes the failure text, the log lines and the starting folder; the failure text gets a
  // full stop in the description below, and the log lines are joined with newlines in the memo.
  Form.Prepare("The database is locked", {"== Open Database ==", "failed"}, "C:\\ProgramData\\Data");
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  EXPECT_EQ(Form.windowTitle(), "Select Database Location");
  EXPECT_EQ(Form.DialogDecorator->GetTitleLabel()->text(), "Select New Database Location");
  EXPECT_EQ(Form.DialogDecorator->GetDescriptionLabel()->text(), "Select folder to store application database in.");
  EXPECT_EQ(Form.DialogDecorator->findChild<QLabel*>("imgLogo")->property("pictureName"), "BASEAPP_OpenDatabase_48");
  EXPECT_EQ(Form.lblFailDescription->text(),
            "Application database was not open due the following error:\nThe database is locked.\n\nEnter the new "
            "location for database:");
  EXPECT_EQ(Form.edDBPath->Text(), "C:\\ProgramData\\Data");
  EXPECT_EQ(Form.edDBPath->Button(0)->toolTip(), "Browse");
  EXPECT_EQ(Form.memOpenDBLog->toPlainText(), "== Open Database ==\nfailed");
  EXPECT_TRUE(Form.memOpenDBLog->isReadOnly());
  EXPECT_TRUE(Form.BottomPanel->btOk->isEnabled());

  // Hidden at first; "Show Log" unfolds it by 130 pixels and becomes
  // "Hide Log", and back.
  EXPECT_FALSE(Form.LogVisible());
  EXPECT_FALSE(Form.memOpenDBLog->isVisible());
  const int folded = Form.height();
  // The button and actShowLog toggle the same state: the click unfolds the log, and the trigger
  // below folds it again.
  QTest::mouseClick(Form.btnShowLog, Qt::LeftButton);
  EXPECT_TRUE(Form.memOpenDBLog->isVisible());
  EXPECT_EQ(Form.btnShowLog->text(), "Hide Log");
  EXPECT_EQ(Form.height(), folded + 130);
  Form.actShowLog->trigger();
  EXPECT_FALSE(Form.memOpenDBLog->isVisible());
  EXPECT_EQ(Form.btnShowLog->text(), "Show Log");
  EXPECT_EQ(Form.height(), folded);
}

// One folder-check case: the text typed into the location field, whether OK should then be
// enabled, the header text expected (checked only when non-empty), and whether the dialog is
// opened for the control server.
struct PathCase {
  const char* name;
  QString path;
  bool valid;
  QString message;
  bool server = false;  // a folder of the control server
};

class SelectDatabaseLocationPathTest : public SelectDatabaseLocationTest,
                                       public ::testing::WithParamInterface<PathCase> {};

TEST_P(SelectDatabaseLocationPathTest, OkFollowsTheFolderCheck) {
  // The second constructor argument chooses the server's stricter folder check.
  TSelectDatabaseLocationForm Form(nullptr, GetParam().server);
  Form.Prepare("failed", {}, "C:\\Data");
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  // Typing into the inner edit runs the folder check at once, so OK and the header reflect it on
  // the next line without turning the event loop.
  Form.edDBPath->Edit()->setText(GetParam().path);
  EXPECT_EQ(Form.BottomPanel->btOk->isEnabled(), GetParam().valid);
  if (!GetParam().message.isEmpty()) {
    EXPECT_EQ(Form.DialogDecorator->GetDescriptionLabel()->text(), GetParam().message);
  }
}

// Without the server flag, drive paths and POSIX absolute paths pass, while relative paths and
// shares fail. With it, only the drive path passes: a POSIX path, a share given by address and a
// path starting with two slashes are all refused.
INSTANTIATE_TEST_SUITE_P(
    Paths, SelectDatabaseLocationPathTest,
    ::testing::Values(PathCase{"windows", "D:\\Databases\\System", true, ""},
                      PathCase{"posix", "/srv/dusklane", true, ""},
                      PathCase{"empty", "", false, "The 'Location' field should be nonempty."},
                      PathCase{"relative", "Data\\Sub", false, ""},
                      PathCase{"share", "\\\\server\\share", false, ""},
                      PathCase{"server_drive", "D:\\Databases\\System", true, "", true},
                      PathCase{"server_posix", "/srv/db", false,
                               "'Location' field should contain a valid absolute local file system path.", true},
                      PathCase{"server_share", "\\\\127.0.0.1\\c$\\x", false, "", true},
                      PathCase{"server_double_slash", "//h/s/../../tmp/x", false, "", true}),
    [](const auto& Info) { return std::string(Info.param.name); });

TEST_F(SelectDatabaseLocationTest, ExecuteHandsBackTheFolderOnlyForOk) {
  // Runs the dialog once accepted and once cancelled; OnModal acts on the dialog while Execute
  // shows it modally.
  for (const bool ok : {true, false}) {
    test::OnModal act([ok](QWidget* Modal) {
      auto* form = qobject_cast<TSelectDatabaseLocationForm*>(Modal);
      ASSERT_NE(form, nullptr);
      // The padded text shows that an accepted folder comes back trimmed.
      form->edDBPath->Edit()->setText(" D:\\Other ");
      QTest::mouseClick(ok ? form->BottomPanel->btOk : form->BottomPanel->btCancel, Qt::LeftButton);
    });
    QString path = "C:\\Data";
    // Execute returns true only for OK and writes the new folder into path only then; after
    // Cancel, path keeps "C:\\Data".
    EXPECT_EQ(TSelectDatabaseLocationForm::Execute("failed", {"line"}, path, true), ok);
    EXPECT_EQ(path, ok ? "D:\\Other" : "C:\\Data");
  }
}

}  // namespace
