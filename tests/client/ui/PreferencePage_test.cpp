// The bases of the preferences pages: a page binds one frame to each of its
// groups, greys the frames of disabled groups with a warning in its header,
// reloads a frame whose group comes back while it shows, and stores only
// on Apply.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "DialogTestSupport.h"
#include "PreferenceTestSupport.h"
#include "TBasePreferencePage_Frame.h"
#include "TPrefPageValidators_Unit.h"
#include "TPreferencesDecorator_Frame.h"

namespace {

using test::TRecordingManager;
using test::TTestGroupFrame;
using test::TTestPage;

// The fixture owns the page and TearDown deletes it, so a test that deletes the page early must
// set page back to nullptr.
class PreferencePage : public ::testing::Test {
 protected:
  void TearDown() override { delete page; }
  // AfterConstruction() must follow the constructor before the page is used.
  TTestPage* MakePage(const QStringList& Names) {
    page = new TTestPage(nullptr, Names);
    page->AfterConstruction();
    return page;
  }
  TTestGroupFrame* Frame(int Index) { return static_cast<TTestGroupFrame*>(page->Entries().at(Index).UIFrame); }
  QString Header() { return page->Decorator()->GetDescriptionLabel()->text(); }
  TBasePreferenceGroup* Group(const char* Name) { return prefs->GetGroup(QString::fromLatin1(Name)); }

  // Members are set up in declaration order: the application first, then the recording
  // preferences, whose manager prefs takes.
  QApplication* app = test::App();
  test::RecordingPreferences recording;
  TPreferencesManager* prefs = recording.Manager;
  TTestPage* page = nullptr;
};

// Each name is quoted, the last two are joined with "and", and the earlier ones with commas.
TEST(JoinQuotedNames, QuotesEachAndPutsAndBeforeTheLast) {
  EXPECT_EQ(JoinQuotedNames({QStringLiteral("A")}), QStringLiteral("'A'"));
  EXPECT_EQ(JoinQuotedNames({QStringLiteral("A"), QStringLiteral("B")}), QStringLiteral("'A' and 'B'"));
  EXPECT_EQ(JoinQuotedNames({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}),
            QStringLiteral("'A', 'B' and 'C'"));
}

// The header says "group" or "groups" to match the count and uses each group's display name, so
// "Hyper Threading" shows as "Hyper-Threading". With nothing disabled, the header shows the page's
// description and no message kind.
TEST_F(PreferencePage, DisabledGroupsAreGreyedAndNamedInTheHeader) {
  struct TCase {
    QStringList Groups;
    QStringList Disabled;
    QString Header;
    TDecoratorMessageKind Kind;
  };
  const TCase cases[] = {
      {{"Remote Connection", "Hyper Threading"},
       {"Remote Connection", "Hyper Threading"},
       "'Remote Connection' and 'Hyper-Threading' groups cannot be modified at the current moment due to server "
       "connection failure.",
       dmkWarning},
      {{"Remote Connection", "Hyper Threading"},
       {"Hyper Threading"},
       "'Hyper-Threading' group cannot be modified at the current moment due to server connection failure.",
       dmkWarning},
      {{"WOL Configuration", "WOL Power Peaks", "Enumeration Type"},
       {"WOL Configuration", "WOL Power Peaks", "Enumeration Type"},
       "'WOL Configuration', 'WOL Power Peaks' and 'Enumeration Type' groups cannot be modified at the current "
       "moment due to server connection failure.",
       dmkWarning},
      {{"Remote Connection", "Hyper Threading"}, {}, "How the network is scanned.", dmkNone},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Header.toStdString());
    // Every group is set, not only the page's groups, so no case inherits state from the case
    // before it.
    for (TBasePreferenceGroup* group : prefs->GetGroups()) group->SetEnabled(!c.Disabled.contains(group->GetName()));
    MakePage(c.Groups);
    page->LoadGroups();
    EXPECT_EQ(Header(), c.Header);
    EXPECT_EQ(page->Decorator()->MessageKind(), c.Kind);
    for (int i = 0; i < c.Groups.size(); ++i) {
      const bool disabled = c.Disabled.contains(c.Groups[i]);
      EXPECT_EQ(Frame(i)->Value->isEnabled(), !disabled) << c.Groups[i].toStdString();
      EXPECT_EQ(Frame(i)->findChild<QLabel*>(QStringLiteral("lblGroupCaption"))->isEnabled(), !disabled);
    }
    delete page;
    page = nullptr;
  }
}

TEST_F(PreferencePage, AGroupEnabledWhileThePageShowsIsReloadedFirst) {
  TBasePreferenceGroup* remote = Group("Remote Connection");
  remote->SetEnabled(false);
  MakePage({QStringLiteral("Remote Connection"), QStringLiteral("Hyper Threading")});
  page->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
  page->LoadGroups();
  const int shown = Frame(0)->Value->value();
  // The connection brings the server's values, then enables the group.
  test::FirstInteger(remote)->SetAsInteger(shown + 7);
  remote->MarkSaved();
  // Enabling the group while the page shows must load the saved value into the frame before the
  // frame is enabled again.
  remote->SetEnabled(true);
  EXPECT_EQ(Frame(0)->Value->value(), shown + 7);
  EXPECT_TRUE(Frame(0)->Value->isEnabled());
  EXPECT_EQ(Header(), QStringLiteral("How the network is scanned."));
  // What is stored then is what the server has: nothing changed.
  page->btApplyClick();
  // Apply stores the frame's value, which is the reloaded one, so the group stays unmodified.
  EXPECT_FALSE(remote->IsModified());
  EXPECT_EQ(test::FirstInteger(remote)->GetCurrent().AsInteger(), shown + 7);

  // Lost again: greyed, warned, and kept as it was.
  remote->SetEnabled(false);
  // Losing the group again greys the frame and warns in the header, while the shown value is kept.
  EXPECT_FALSE(Frame(0)->Value->isEnabled());
  EXPECT_TRUE(Header().startsWith(QStringLiteral("'Remote Connection' group cannot")));
}

// Restore defaults acts only on frames. The enabled group's frame shows its default, the disabled
// group's frame keeps its edit, and nothing is stored.
TEST_F(PreferencePage, RestoreDefaultsStoresNothingAndApplyStoresThePagesGroups) {
  TBasePreferenceGroup* remote = Group("Remote Connection");
  TBasePreferenceGroup* threads = Group("Hyper Threading");
  threads->SetEnabled(false);
  const int threadsValue = test::FirstInteger(threads)->GetCurrent().AsInteger();
  test::FirstInteger(remote)->SetAsInteger(test::FirstInteger(remote)->GetDefault().AsInteger() + 3);
  remote->MarkSaved();
  MakePage({QStringLiteral("Remote Connection"), QStringLiteral("Hyper Threading")});
  page->LoadGroups();
  Frame(1)->Value->setValue(threadsValue + 1);

  QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("btRestoreDefaults")), Qt::LeftButton);
  EXPECT_EQ(Frame(0)->Value->value(), test::FirstInteger(remote)->GetDefault().AsInteger());
  // A disabled group's frame is left alone.
  EXPECT_EQ(Frame(1)->Value->value(), threadsValue + 1);
  EXPECT_TRUE(TRecordingManager::Saves().isEmpty());
  EXPECT_FALSE(remote->IsModified());

  page->show();
  QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("btApply")), Qt::LeftButton);
  // Apply stores the enabled group alone, and the disabled group keeps its value even though its
  // frame was edited.
  EXPECT_EQ(TRecordingManager::Saves(), QStringList{QStringLiteral("Remote Connection")});
  EXPECT_EQ(test::FirstInteger(remote)->GetCurrent().AsInteger(), test::FirstInteger(remote)->GetDefault().AsInteger());
  EXPECT_EQ(test::FirstInteger(threads)->GetCurrent().AsInteger(), threadsValue);
}

// Lookups ignore case, and building a page with an unknown group raises an error from the
// constructor.
TEST_F(PreferencePage, GroupsAreFoundWithoutRegardToCaseAndAnUnknownOneRaises) {
  MakePage({QStringLiteral("Mailbox Configuration")});
  EXPECT_TRUE(page->HasGroup(QStringLiteral("mailbox configuration")));
  EXPECT_EQ(page->FindGroup(QStringLiteral("MAILBOX CONFIGURATION")), Group("Mailbox Configuration"));
  EXPECT_FALSE(page->HasGroup(QStringLiteral("Hyper Threading")));
  delete page;
  page = nullptr;
  try {
    // The constructor throws before the assignment, so page stays nullptr and TearDown has nothing
    // to delete.
    MakePage({QStringLiteral("No Such Group")});
    FAIL() << "no failure";
  } catch (const EPreferencesError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("'No Such Group' preferences group was not found."));
  }
}

// Given a text edit's validation object instead of a page, the validator throws std::logic_error.
TEST(PrefPageGroupsEnabledValidator, ChecksPagesOnly) {
  test::App();
  QLineEdit edit;
  TcxCustomTextEditValidationObject object(&edit, QStringLiteral("Name"));
  QString message;
  EXPECT_THROW(TPrefPageGroupsEnabledValidator().Validate(&object, message), std::logic_error);
}

}  // namespace
