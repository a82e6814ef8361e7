// The select-database dialog on a machine root of its own: the locations
// from the recent list, the databases of a folder, the name rules of each
// mode, and the name and path it answers.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>

#include "DialogTestSupport.h"
#include "SelectDataBase_Form.h"
#include "TBottomPanel_Frame.h"
#include "TDialogDecorator_Frame.h"
#include "TestFolders.h"
#include "widgets/Button.h"

namespace {

namespace fs = std::filesystem;

// Tests the database-selection form against folders made under a per-test machine root, where a
// drive path such as C:\Data is the folder root/drives/C/Data. SetUp lays out two folders that
// hold a DBInfo.db file, one folder without it and one empty folder, so the form's folder scan has
// known answers. Each test builds the form in open or create mode with a recent list, types into
// the location and name combos, and reads back the OK button, the description label, DatabaseName
// and DatabasePath. Parametrised suites cover the name rules and the 255-character bound on the
// joined path.
class SelectDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    // C:\Data holds Main and Archive; Junk has no database information.
    for (const char* name : {"Main", "Archive"}) {
      const fs::path folder = root / "drives" / "C" / "Data" / name;
      fs::create_directories(folder);
      // A one-byte file is enough. Only folders that contain DBInfo.db are expected in the list,
      // which is why Junk never appears.
      std::ofstream(folder / "DBInfo.db") << "x";
    }
    fs::create_directories(root / "drives" / "C" / "Data" / "Junk");
    fs::create_directories(root / "drives" / "C" / "Empty");
  }

  // Item texts in combo order, so a comparison checks both the contents and the sorting.
  static QStringList Items(QComboBox* Combo) {
    QStringList items;
    for (int i = 0; i < Combo->count(); ++i) items << Combo->itemText(i);
    return items;
  }
  static bool OkEnabled(TSelectDatabaseForm& Form) { return Form.BottomPanel->btOk->isEnabled(); }
  static QString Header(TSelectDatabaseForm& Form) { return Form.DialogDecorator->GetDescriptionLabel()->text(); }

  // Each test gets its own root, and SetUp fills it before any form scans folders.
  test::ScopedMachineRoot root;
};

TEST_F(SelectDatabase, OpenModeStartsAtTheFirstRecentFolderWithItsDatabases) {
  TSelectDatabaseForm form(TSelectDatabaseForm::smOpen,
                           {"C:\\Data\\Main", "C:\\Data\\Archive", "D:\\Other\\Db", "C:\\Main"});
  EXPECT_EQ(Items(form.edDBLocation), QStringList({"C:\\Data", "D:\\Other", "C:\\"}));
  EXPECT_EQ(form.edDBLocation->currentText(), "C:\\Data");
  // Names come sorted. Archive is picked as the first, even though the first recent entry named
  // Main.
  EXPECT_EQ(Items(form.edDBName), QStringList({"Archive", "Main"}));
  EXPECT_EQ(form.edDBName->currentText(), "Archive");
  // In open mode a name can only be picked from the scanned list, never typed.
  EXPECT_FALSE(form.edDBName->isEditable());
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  // With a location already filled from the recent list, focus starts on the name combo.
  EXPECT_TRUE(form.edDBName->hasFocus());
  EXPECT_TRUE(OkEnabled(form));
  form.edDBName->setCurrentIndex(1);
  EXPECT_EQ(form.DatabaseName(), "Main");
  EXPECT_EQ(form.DatabasePath(), "C:\\Data\\Main");
}

TEST_F(SelectDatabase, OpenModeOnAFolderWithoutDatabases) {
  TSelectDatabaseForm form(TSelectDatabaseForm::smOpen, {"C:\\Data\\Main"});
  form.show();
  // Typing a location is enough to rescan it. An empty result clears the names, disables OK and
  // replaces the header text.
  form.edDBLocation->setEditText("C:\\Empty");
  EXPECT_EQ(form.edDBName->count(), 0);
  EXPECT_FALSE(OkEnabled(form));
  EXPECT_EQ(Header(form), "There are no databases available in specified location.");
  // Back to a folder with databases: the list and OK return.
  form.edDBLocation->setEditText("C:\\Data");
  EXPECT_EQ(form.edDBName->count(), 2);
  EXPECT_TRUE(OkEnabled(form));
}

struct CreateCase {
  const char* location;
  const char* name;
  bool ok;
  const char* path;
};

class SelectDatabaseCreate : public SelectDatabase, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(SelectDatabaseCreate, NameRulesAndThePathAnswered) {
  const CreateCase c = GetParam();
  TSelectDatabaseForm form(TSelectDatabaseForm::smCreate, {"C:\\Data\\Main"});
  form.show();
  EXPECT_TRUE(form.edDBName->isEditable());
  EXPECT_EQ(form.edDBName->count(), 0);
  // The texts are set after show(), so the form's change handlers validate them as if they were
  // typed.
  form.edDBLocation->setEditText(QString::fromUtf8(c.location));
  form.edDBName->setEditText(QString::fromUtf8(c.name));
  EXPECT_EQ(OkEnabled(form), c.ok);
  if (c.ok) {
    EXPECT_EQ(form.DatabasePath(), QString::fromUtf8(c.path));
  }
}

// Blanks around either field are trimmed. A trailing backslash on the location is kept, giving a
// doubled separator in the path. A POSIX, UNC, relative or empty location is refused, and so is a
// name with *, a backslash, ".." or only blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectDatabaseCreate,
    ::testing::Values(CreateCase{" C:\\Data ", " Archive ", true, "C:\\Data\\Archive"},
                      CreateCase{"C:\\Data\\", "New", true, "C:\\Data\\\\New"},
                      CreateCase{"/srv/databases", "New", false, ""},
                      CreateCase{"//h/s/../../tmp", "New", false, ""},
                      CreateCase{"\\\\127.0.0.1\\c$", "New", false, ""},
                      CreateCase{"C:\\Data", "a*b", false, ""}, CreateCase{"C:\\Data", "a\\b", false, ""},
                      CreateCase{"C:\\Data", "..", false, ""}, CreateCase{"C:\\Data", "  ", false, ""},
                      CreateCase{"Data", "New", false, ""}, CreateCase{"", "New", false, ""}));

// The server keeps a database folder (location, "\", name) of at most 255
// characters and refuses a longer one; the dialog refuses it first, with its
// own message, and takes every path up to the bound.
struct BoundCase {
  const char* name;
  QString location;
  QString database;
  bool ok;
};

// Prints a case by its name, so a failure shows which case it was.
void PrintTo(const BoundCase& Case, std::ostream* Stream) { *Stream << Case.name; }

// 251 characters, so with the joining backslash and the three-letter "Lab" the path is exactly
// 255.
const QString kLongLocation = QStringLiteral("C:\\") + QString(248, QLatin1Char('L'));  // 251 characters
const QString kTooLong = QStringLiteral("'Location' and 'Name' fields together should not be longer than 254 characters.");

class SelectDatabaseBound : public SelectDatabase, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(SelectDatabaseBound, ThePathTheServerKeepsAndNoLonger) {
  const BoundCase& c = GetParam();
  TSelectDatabaseForm form(TSelectDatabaseForm::smCreate, {"C:\\Data\\Main"});
  form.show();
  form.edDBLocation->setEditText(c.location);
  form.edDBName->setEditText(c.database);
  EXPECT_EQ(OkEnabled(form), c.ok);
  if (c.ok) {
    // At the bound the joined path is 255 characters and the header keeps the mode's default
    // description.
    EXPECT_EQ(form.DatabasePath().size(), 255) << form.DatabasePath().toStdString();
    EXPECT_EQ(Header(form), form.DialogDecorator->DefaultDescription());
  } else {
    EXPECT_EQ(Header(form), kTooLong);
  }
}

// Counting: a trailing separator adds one and makes 256; "C:\" with 251 N's is 3+1+251=255. "La"
// plus a supplementary character is 4 UTF-16 units, so 251+1+4=256 is refused, while the location
// shortened by one gives 255.
INSTANTIATE_TEST_SUITE_P(
    Lengths, SelectDatabaseBound,
    ::testing::Values(BoundCase{"at_the_bound", kLongLocation, "Lab", true},
                      BoundCase{"one_over", kLongLocation + QStringLiteral("L"), "Lab", false},
                      BoundCase{"blanks_around_do_not_count", QStringLiteral(" ") + kLongLocation + QStringLiteral(" "),
                                " Lab ", true},
                      BoundCase{"a_trailing_separator_counts", kLongLocation + QStringLiteral("\\"), "Lab", false},
                      BoundCase{"long_name_at_the_bound", "C:\\", QString(251, QLatin1Char('N')), true},
                      BoundCase{"long_name_one_over", "C:\\", QString(252, QLatin1Char('N')), false},
                      // A character beyond U+FFFF is two of the units the server counts.
                      BoundCase{"two_units_character", kLongLocation, QStringLiteral("La\U0001D11E"), false},
                      BoundCase{"two_units_character_at_the_bound", kLongLocation.chopped(1),
                                QStringLiteral("La\U0001D11E"), true}),
    [](const auto& Info) { return std::string(Info.param.name); });

// Open mode joins the location and the chosen database the same way.
TEST_F(SelectDatabase, OpenModeRefusesADatabaseBeyondTheBound) {
  // 248 L's under C: make the kLongLocation folder; "Lab" joins to 255 characters and "Labs" to
  // 256.
  const fs::path folder = root / "drives" / "C" / std::string(248, 'L');
  for (const char* name : {"Lab", "Labs"}) {
    fs::create_directories(folder / name);
    std::ofstream(folder / name / "DBInfo.db") << "x";
  }
  TSelectDatabaseForm form(TSelectDatabaseForm::smOpen, {kLongLocation + QStringLiteral("\\Lab")});
  form.show();
  // Both databases are listed even though one is over the bound; the check only happens on the
  // choice.
  ASSERT_EQ(Items(form.edDBName), QStringList({"Lab", "Labs"}));
  EXPECT_TRUE(OkEnabled(form));
  EXPECT_EQ(form.DatabasePath().size(), 255);
  form.edDBName->setCurrentIndex(1);
  // Picking Labs, one character longer, disables OK and shows the length message. Picking Lab
  // again restores OK.
  EXPECT_FALSE(OkEnabled(form));
  EXPECT_EQ(Header(form), kTooLong);
  form.edDBName->setCurrentIndex(0);
  EXPECT_TRUE(OkEnabled(form));
}

TEST_F(SelectDatabase, CaptionsTitlesAndPicturesFollowTheMode) {
  struct {
    TSelectDatabaseForm::TMode mode;
    const char* caption;
    const char* picture;
    const char* description;
  } const cases[] = {
      {TSelectDatabaseForm::smOpen, "Open Database", "BASEAPP_OpenDatabase_48",
       "Provide the location of the database storage and choose one of the databases available in that storage."},
      {TSelectDatabaseForm::smCreate, "Create Database", "BASEAPP_CreateDatabase_48",
       "Specify a location to be used to store a new database together with a new database name."},
  };
  for (const auto& c : cases) {
    TSelectDatabaseForm form(c.mode, {"C:\\Data\\Main"});
    form.show();
    EXPECT_EQ(form.windowTitle(), c.caption);
    EXPECT_EQ(form.DialogDecorator->GetTitleLabel()->text(), c.caption);
    EXPECT_EQ(form.DialogDecorator->DefaultDescription(), c.description);
    QStringList pictures;
    for (QLabel* label : form.DialogDecorator->findChildren<QLabel*>())
      if (label->property("pictureName").isValid()) pictures << label->property("pictureName").toString();
    EXPECT_TRUE(pictures.contains(c.picture)) << pictures.join(',').toStdString();
    // The location editor itself limits typing to 255 characters, the same bound as the joined
    // path.
    EXPECT_EQ(form.edDBLocation->lineEdit()->maxLength(), 255);
    EXPECT_EQ(form.btnBrowse->toolTip(), "Browse");
  }
}

TEST_F(SelectDatabase, AnEmptyRecentListLeavesTheLocationEmpty) {
  for (auto mode : {TSelectDatabaseForm::smOpen, TSelectDatabaseForm::smCreate}) {
    // Both modes are run with no recent entries, so nothing can pre-fill the location.
    TSelectDatabaseForm form(mode, {});
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(form.edDBLocation->count(), 0);
    EXPECT_EQ(form.edDBLocation->currentText(), "");
    // Unlike the filled open case, focus does not move to the name combo, and OK stays off with no
    // location.
    EXPECT_FALSE(form.edDBName->hasFocus());
    EXPECT_FALSE(OkEnabled(form));
  }
}

TEST_F(SelectDatabase, TheFunctionAnswersOnOkOnly) {
  for (bool ok : {true, false}) {
    test::OnModal act([ok](QWidget* modal) {
      auto* form = qobject_cast<TSelectDatabaseForm*>(modal);
      ASSERT_NE(form, nullptr);
      form->edDBLocation->setEditText(" C:\\Data ");
      form->edDBName->setEditText(" Archive ");
      QTest::mouseClick(ok ? form->BottomPanel->btOk : form->BottomPanel->btCancel, Qt::LeftButton);
    });
    QString name = "old", path = "old";
    // SelectDatabaseToCreate returns mrOk or mrCancel. It writes name and path, trimmed of blanks,
    // only on OK; on Cancel both keep "old".
    const int result = SelectDatabaseToCreate(nullptr, name, path);
    EXPECT_EQ(result, ok ? mrOk : mrCancel);
    EXPECT_EQ(name, ok ? "Archive" : "old");
    EXPECT_EQ(path, ok ? "C:\\Data\\Archive" : "old");
  }
}

}  // namespace
