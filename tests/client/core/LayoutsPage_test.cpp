// The Layouts page of the preferences dialog: its rules on the rows, the
// pending operations and how OK or Apply carries them out.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include <string>

#include "DialogTestSupport.h"
#include "EnterLayout_Form.h"
#include "LayoutsTestSupport.h"
#include "TBottomPanel_Frame.h"
#include "TPrefGroupApplicationLayoutsUI_Frame.h"
#include "TPrefPageApplicationLayouts_Unit.h"
#include "widgets/Button.h"
#include "widgets/SkinEngine.h"

namespace {

using namespace layouttest;

// Test fixture that adds two layouts to the application's own manager, then opens the Layouts
// preference page on it. Each test drives the page's frame through its actions and reads the tree
// rows back, so the page and the manager can be compared before and after Apply.
class LayoutsPage : public Layouts {
 public:
  void SetUp() override {
    Layouts::SetUp();
    // An ASSERT that fails inside Layouts::SetUp only returns from that function, so this check
    // keeps SetUp from carrying on with an application that did not initialize.
    if (HasFatalFailure()) return;
    // The application's manager is the one the page works on.
    window.Build();
    layouts = app->GetLayoutManager();
    layouts->Initialize(nullptr);
    // Both copies come from the stored folder of "My Layout", the only layout after Initialize.
    // The page therefore opens on three rows: "My Layout" (active), "Second" and "Third".
    ASSERT_TRUE(layouts->CopyLayout(QStringLiteral("Second"), QStringLiteral("My Layout")));
    ASSERT_TRUE(layouts->CopyLayout(QStringLiteral("Third"), QStringLiteral("My Layout")));
    // Counts LayoutsChanged signals. The Apply test expects exactly one, so a batch of pending
    // operations must announce itself once, not once per operation.
    QObject::connect(layouts, &TBaseLayoutManager::LayoutsChanged, [this] { ++combosFilled; });
    // The page is made after the copies so that LoadGroups lists all three layouts. It is held in
    // a unique_ptr that TearDown resets.
    page.reset(CreatePreferencePage<TPrefPageApplicationLayouts>(nullptr));
    frame = page->findChild<TPrefGroupApplicationLayoutsUIFrame*>();
    ASSERT_NE(frame, nullptr);
    page->LoadGroups();
    tree = frame->TreeList();
    // Drops any entries logged while the layouts were built and copied, so each test's log checks
    // see only its own steps.
    TRecordingLog::Entries().clear();
  }
  void TearDown() override {
    // The page works on the application's manager, so it is destroyed before Layouts::TearDown
    // frees the application.
    page.reset();
    Layouts::TearDown();
  }

  QTreeWidgetItem* Row(const QString& Name) {
    // Qt::MatchFixedString compares the whole text and ignores case, so Row("second") would find
    // "Second". Returns the first match or null.
    const QList<QTreeWidgetItem*> found = tree->findItems(Name, Qt::MatchFixedString);
    return found.isEmpty() ? nullptr : found.first();
  }
  // Selects rows additively after clearing, so the last name given becomes the current item. A
  // missing name records a fatal failure and leaves the selection partial.
  void Select(const QStringList& Names) {
    tree->clearSelection();
    for (const QString& name : Names) {
      QTreeWidgetItem* row = Row(name);
      ASSERT_NE(row, nullptr) << name.toStdString();
      tree->setCurrentItem(row, 0, QItemSelectionModel::Select);
    }
  }
  // Reads the enabled state of one of the frame's actions, looked up by object name such as
  // "aiRenameSelected", as the frame set it for the current selection.
  bool Enabled(const char* Action) { return frame->findChild<QAction*>(Action)->isEnabled(); }
  QStringList Rows() {
    QStringList names;
    // Top-level rows in tree order; tests compare whole lists, so both order and count matter.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) names.append(tree->topLevelItem(i)->text(0));
    return names;
  }
  // The row's name typed over, as the editor commits it.
  void Type(const QString& Name, const QString& Text) {
    QTreeWidgetItem* row = Row(Name);
    ASSERT_NE(row, nullptr);
    // Setting the text goes through the tree's item-change path that the frame reacts to. The
    // rename test shows a refused name put back and an accepted one queued as a Rename.
    row->setText(0, Text);
  }
  std::set<std::string> Folders() {
    std::set<std::string> names;
    // Lists only the direct entries of the layout root, including the default folder. This is used
    // to show that nothing on disk changes before Apply.
    for (const auto& entry : fs::directory_iterator(Host(Root))) names.insert(entry.path().filename().string());
    return names;
  }

  // The application's manager, not owned here; frame and tree belong to the page.
  TBaseLayoutManager* layouts = nullptr;
  std::unique_ptr<TBasePreferencePageFrame> page;
  TPrefGroupApplicationLayoutsUIFrame* frame = nullptr;
  QTreeWidget* tree = nullptr;
  // Incremented by the LayoutsChanged connection made in SetUp.
  int combosFilled = 0;
};

TEST_F(LayoutsPage, TheActiveRowIsGrayAndCannotBeRenamedDeletedOrUsed) {
  EXPECT_EQ(Rows(), (QStringList{"My Layout", "Second", "Third"}));
  // Gray: apart from the other rows' text, and still read at 4.5:1 on the
  // list (the palette's disabled gray reads at 1.8:1 on white).
  const QBrush gray = Row("My Layout")->foreground(0);
  // The active row's brush must differ both from an ordinary row's brush and from the palette's
  // text colour. The contrast bound is then checked against the list's base colour.
  EXPECT_NE(Row("Second")->foreground(0), gray);
  EXPECT_NE(gray.color(), tree->palette().color(QPalette::Text));
  EXPECT_GE(SkinContrastRatio(gray.color(), tree->palette().color(QPalette::Base)), 4.5);
  // The active row is not editable, which is why the rename test finds no editor open on it.
  EXPECT_FALSE(Row("My Layout")->flags() & Qt::ItemIsEditable);

  Select({"My Layout"});
  EXPECT_FALSE(Enabled("aiRenameSelected"));
  EXPECT_FALSE(Enabled("aiDeleteSelected"));
  EXPECT_FALSE(Enabled("aiUseSelected"));
  // Only rename, delete and use are barred on the active row; reset stays available for it.
  EXPECT_TRUE(Enabled("aiResetSelected"));
  Select({"Second"});
  EXPECT_TRUE(Enabled("aiRenameSelected"));
  EXPECT_TRUE(Enabled("aiDeleteSelected"));
  EXPECT_TRUE(Enabled("aiUseSelected"));
  // With two rows selected only delete applies; rename, use and reset each need a single row.
  Select({"Second", "Third"});
  EXPECT_FALSE(Enabled("aiRenameSelected"));
  EXPECT_FALSE(Enabled("aiUseSelected"));
  EXPECT_FALSE(Enabled("aiResetSelected"));
  EXPECT_TRUE(Enabled("aiDeleteSelected"));

  // Deleting a selection with the active row removes only the others.
  Select({"My Layout", "Third"});
  EXPECT_TRUE(Enabled("aiDeleteSelected"));
  frame->aiDeleteSelectedExecute();
  EXPECT_EQ(Rows(), (QStringList{"My Layout", "Second"}));
  // The delete drops the active row from the selection instead of refusing the action, so exactly
  // one Delete is queued, for "Third".
  ASSERT_EQ(frame->PendingOperations().size(), 1u);
  EXPECT_EQ(frame->PendingOperations()[0].Kind, TLayoutOperation::Delete);
  EXPECT_EQ(frame->PendingOperations()[0].Name, QStringLiteral("Third"));
}

TEST_F(LayoutsPage, ARenameThatIsEmptyTooLongOrTakenIsUndone) {
  // Each of these is refused: "second" differs from the row's own name only in case, "MY LAYOUT"
  // in case from another row, " Third " only by its blanks, "   " is empty once trimmed, and the
  // last is 61 characters. After each, the row shows "Second" again and nothing is queued.
  for (const QString& typed : {QStringLiteral("second"), QStringLiteral("MY LAYOUT"), QStringLiteral(" Third "),
                               QStringLiteral("   "), QString(61, QLatin1Char('x'))}) {
    SCOPED_TRACE(typed.toStdString());
    Type("Second", typed);
    EXPECT_EQ(Rows(), (QStringList{"My Layout", "Second", "Third"}));
    EXPECT_TRUE(frame->PendingOperations().empty());
  }
  // Trimmed to 60 characters, this name is accepted, so the length limit applies after the blanks
  // are removed.
  Type("Second", "  " + QString(60, QLatin1Char('y')) + " ");
  EXPECT_EQ(Rows()[1], QString(60, QLatin1Char('y')));
  ASSERT_EQ(frame->PendingOperations().size(), 1u);
  const TLayoutOperation& rename = frame->PendingOperations()[0];
  EXPECT_EQ(rename.Kind, TLayoutOperation::Rename);
  EXPECT_EQ(rename.Name, QString(60, QLatin1Char('y')));
  // A Rename keeps the new name in Name and the old one in Second.
  EXPECT_EQ(rename.Second, QStringLiteral("Second"));
  // Renaming starts an editor on another row, none on the active row.
  page->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
  // Finds the visible QLineEdit under the tree's viewport, which is the delegate's editor for the
  // row being renamed.
  const auto editor = [this] {
    for (QLineEdit* edit : tree->viewport()->findChildren<QLineEdit*>())
      if (edit->isVisible()) return edit;
    return static_cast<QLineEdit*>(nullptr);
  };
  Select({"My Layout"});
  // The action is disabled for the active row, so no editor opens.
  frame->aiRenameSelectedExecute();
  EXPECT_EQ(editor(), nullptr);
  Select({"Third"});
  frame->aiRenameSelectedExecute();
  ASSERT_NE(editor(), nullptr);
  QLineEdit* edit = editor();
  edit->setText(QStringLiteral("Fourth"));
  // Commits through the delegate as a user's Return would, taking the same path as Type().
  emit tree->itemDelegate()->commitData(edit);
  EXPECT_EQ(Rows(), (QStringList{"My Layout", QString(60, QLatin1Char('y')), "Fourth"}));
  // The second rename is queued as its own operation, separate from the earlier one.
  EXPECT_EQ(frame->PendingOperations().size(), 2u);
}

TEST_F(LayoutsPage, OperationsWaitForApplyThenRunInOrder) {
  const std::set<std::string> before = Folders();
  // A rename followed by Use on the same row; Use twice keeps the last.
  Type("Second", "Evening");
  // Brush of the active row, taken to follow the gray when Use moves it.
  const QBrush gray = Row("My Layout")->foreground(0);
  Select({"Third"});
  frame->aiUseSelectedExecute();
  EXPECT_EQ(frame->ActiveName(), QStringLiteral("Third"));
  // Use moves the gray to "Third" at once in the page, even though the manager has not changed
  // yet.
  EXPECT_EQ(Row("Third")->foreground(0), gray);
  EXPECT_NE(Row("My Layout")->foreground(0), gray);
  Select({"Evening"});
  frame->aiUseSelectedExecute();
  EXPECT_EQ(frame->ActiveName(), QStringLiteral("Evening"));
  // The rename plus one Use: the second Use replaced the first rather than adding another.
  ASSERT_EQ(frame->PendingOperations().size(), 2u);
  EXPECT_EQ(frame->PendingOperations()[1].Kind, TLayoutOperation::Use);
  Select({"Third"});
  // "Third" is no longer the page's active row after the second Use, so it can be deleted; this
  // queues a third operation.
  frame->aiDeleteSelectedExecute();

  // Nothing has changed on disk or in the manager yet.
  window.Arrange(QStringLiteral("arranged"));
  EXPECT_EQ(Folders(), before);
  EXPECT_EQ(layouts->LayoutNames(), (QStringList{"My Layout", "Second", "Third"}));
  EXPECT_EQ(layouts->ActiveLayoutName(), QStringLiteral("My Layout"));
  const fs::path mine = Folder(layouts->FindLayout(QStringLiteral("My Layout")));
  const std::string mineBars = Read(mine / "ToolBars.ini");

  // Apply runs the queue in order: rename "Second" to "Evening", use "Evening" (saving the window
  // into "My Layout" first), then delete "Third".
  page->btApplyClick();
  EXPECT_TRUE(frame->PendingOperations().empty());
  EXPECT_EQ(layouts->LayoutNames(), (QStringList{"My Layout", "Evening"}));
  EXPECT_EQ(layouts->ActiveLayoutName(), QStringLiteral("Evening"));
  EXPECT_EQ(StoredActive(), QStringLiteral("Evening"));
  // Only the deleted layout's folder is gone; the rename kept "Second"'s folder.
  EXPECT_EQ(Folders().size(), before.size() - 1);
  // The arrangement made before Use was saved into the layout left.
  EXPECT_NE(Read(mine / "ToolBars.ini"), mineBars);
  EXPECT_EQ(Read(mine / "ToolBars.ini"), "[Part]\nValue=arranged\n");
  // The window now shows Evening's stored parts, which are "built" because "Second" was copied
  // from "My Layout" in SetUp.
  EXPECT_EQ(window.Parts["ToolBars.ini"], QStringLiteral("built"));
  // Three operations produced a single LayoutsChanged signal.
  EXPECT_EQ(combosFilled, 1);
  EXPECT_TRUE(TRecordingLog::Entries().isEmpty()) << TRecordingLog::Entries().join('\n').toStdString();

  // Loading again shows the manager's state and drops nothing pending.
  page->LoadGroups();
  EXPECT_EQ(Rows(), (QStringList{"My Layout", "Evening"}));
  EXPECT_EQ(frame->ActiveName(), QStringLiteral("Evening"));
}

TEST_F(LayoutsPage, NewCopiesTheStoredBaseAndAFailedResetIsLogged) {
  // This arrangement is never saved. "Night" must be copied from the stored folder of "Second", so
  // its ToolBars part should read "built", not "unsaved".
  window.Arrange(QStringLiteral("unsaved"));
  Select({"Second"});
  {
    // Runs on the modal dialog aiNewExecute opens; any other modal widget is ignored by returning.
    test::OnModal answer([](QWidget* Dialog) {
      auto* form = qobject_cast<TEnterLayoutForm*>(Dialog);
      if (!form) return;
      EXPECT_EQ(form->cbSelectBaseLayout->currentText(), QStringLiteral("Second"));
      // The proposed name is the base name followed by 1.
      EXPECT_EQ(form->edLayoutName->text(), QStringLiteral("Second1"));
      // The blanks are trimmed, so the row and the operation carry "Night".
      form->edLayoutName->setText(QStringLiteral(" Night "));
      form->BottomPanel->btOk->click();
    });
    // Blocks until the callback clicks OK; leaving the scope ends the OnModal handler.
    frame->aiNewExecute();
  }
  EXPECT_EQ(Rows(), (QStringList{"My Layout", "Second", "Third", "Night"}));
  ASSERT_EQ(frame->PendingOperations().size(), 1u);
  EXPECT_EQ(frame->PendingOperations()[0].Kind, TLayoutOperation::Create);
  EXPECT_EQ(frame->PendingOperations()[0].Name, QStringLiteral("Night"));
  // A Create holds the new name in Name and the base layout in Second.
  EXPECT_EQ(frame->PendingOperations()[0].Second, QStringLiteral("Second"));
  Select({"Third"});
  // Only queued; the default folder is removed after this and before Apply, so the reset fails
  // when it actually runs.
  frame->aiResetSelectedExecute();
  // The default layout's folder is gone: the reset cannot copy it.
  fs::remove_all(DefaultFolder());

  page->btApplyClick();
  const TBaseLayoutRecord* night = layouts->FindLayout(QStringLiteral("Night"));
  ASSERT_NE(night, nullptr);
  EXPECT_EQ(PartFiles(Folder(night)), PartFiles(Folder(layouts->FindLayout(QStringLiteral("Second")))));
  EXPECT_EQ(Read(Folder(night) / "ToolBars.ini"), "[Part]\nValue=built\n");
  // The failed reset gives one log entry of kind 1, while the Create in the same Apply succeeds.
  EXPECT_EQ(TRecordingLog::Entries(), QStringList{QStringLiteral("1|Reset Layout|Unable to reset 'Third' window layout.")});
}

// "Create New Layout" opens on its name, the proposal selected: a name
// typed at once, blanks and all, replaces it, and Return creates the layout.
TEST_F(LayoutsPage, ANameTypedAsTheDialogOpensAndReturnCreateThatLayout) {
  Select({"Second"});
  {
    test::OnModal type([](QWidget* Dialog) {
      // Waiting for the dialog to be active makes the key clicks reach its focused name field.
      ASSERT_TRUE(QTest::qWaitForWindowActive(Dialog));
      QWindow* window = Dialog->windowHandle();
      for (const char key : std::string("Night Shift")) QTest::keyClick(window, key);
      // Return acts as OK in the dialog.
      QTest::keyClick(window, Qt::Key_Return);
    });
    frame->aiNewExecute();
  }
  EXPECT_EQ(Rows(), (QStringList{"My Layout", "Second", "Third", "Night Shift"}));
  page->btApplyClick();
  // The new layout exists in the manager only after Apply, listed last.
  EXPECT_EQ(layouts->LayoutNames(), (QStringList{"My Layout", "Second", "Third", "Night Shift"}));
}

TEST_F(LayoutsPage, PageTexts) {
  QString text;
  page->GetPageCaption(text);
  EXPECT_EQ(text, QStringLiteral("Layouts"));
  // The category index returned by the page is fixed at 2.
  EXPECT_EQ(page->GetCategoryIndex(), 2);
  page->GetPageDescription(text);
  EXPECT_TRUE(text.startsWith(QStringLiteral("Layout management technology allows you to configure Dusklane user "
                                             "interface,")));
  frame->GetGroupCaption(text);
  EXPECT_EQ(text, QStringLiteral("Stored Layouts"));
}

}  // namespace
