// The network wizards and the custom grouping wizard in this process: the
// pages each wizard shows, what their buttons allow, the text rules of the
// manual page's number and address fields, and the names and machines the
// custom grouping page starts with. No server: the requests are tested end
// to end through client-probe.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWindow>

#include <string>

#include "ClientTestProcess.h"
#include "CustomGroupingWizard_Unit.h"
#include "DialogTestSupport.h"
#include "IPUtils_Unit.h"
#include "ModelStreamRecords.h"
#include "ModelViews_Unit.h"
#include "NetworkWizardUtils_Unit.h"
#include "NetworkWizards_Unit.h"
#include "TAddToCustomGroupingRunnable_Unit.h"
#include "TBaseSelectModelNetEntriesVisualizator_Frame.h"
#include "TCOMClient_Unit.h"
#include "TDialogDecorator_Frame.h"
#include "TServerDataSources_Unit.h"
#include "TServerModelContainers_Unit.h"
#include "TServerModelNodes_Unit.h"
#include "TServerModelSinks_Unit.h"
#include "WizAddManually_Frame.h"
#include "WizAddToCustomGrouping_Frame.h"
#include "WizEnumerate_Frame.h"
#include "WizSelectEnumerate_Frame.h"
#include "WizStartPageNetwork_Frame.h"
#include "Wizard_Form.h"
#include "com/ComRuntime.h"
#include "com/OleVariant.h"
#include "widgets/ModalResult.h"
#include "widgets/VirtualTreeList.h"

namespace {

// Parent ID of the top-level links in both models loaded below; each Link's second argument names
// its parent, so the records under it form the tree.
constexpr int kServerRoot = 100;

// The form shown, not modal, with its first page active.
std::unique_ptr<TWizardForm> Show(const QString& Caption, std::unique_ptr<TBaseWizardController> Controller) {
  // Every wizard test goes through here, so each form is built only after the client process has
  // been started.
  test::StartClientProcess({.Classes = false});
  auto form = std::make_unique<TWizardForm>(Caption, std::move(Controller));
  form->show();
  // A page that never appears is recorded as a failure, but the form is still returned and the
  // caller's own checks carry on.
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->CurrentPage != nullptr; }, 5000));
  return form;
}

// Finds a page whether or not it has been shown yet, so a later page's defaults can be read while
// an earlier one is current.
template <typename Page>
Page* PageOf(TWizardForm& Form) {
  // Pages are scanned in index order and the first one of the requested type wins; nullptr if the
  // controller has none.
  for (int i = 0; i < Form.Controller()->PageCount(); ++i)
    if (auto* page = dynamic_cast<Page*>(Form.Controller()->GetPage(i))) return page;
  return nullptr;
}

// The pure helpers behind the manual page, tested without any widget.
TEST(NetworkWizardRules, NumbersAddressesAndDigits) {
  DWORD address = 0;
  ASSERT_TRUE(StrToIP(QStringLiteral("127.0.0.12"), address));
  // 201326719 is 12·2^24 + 127, so the first octet of the text lands in the lowest byte and the
  // last one in the highest.
  EXPECT_EQ(address, 201326719u);
  struct Case {
    QString text;
    int digits;
    bool zeros;
    QString expected;
  };
  // Zeros pad only up to the digit count; text longer than the count keeps its last digits whether
  // or not zeros are on ("12345" at 3 gives "345"); empty text with zeros gives all zeros.
  for (const Case& c : std::vector<Case>{{"7", 3, true, "007"},
                                         {"7", 3, false, "7"},
                                         {"12345", 3, false, "345"},
                                         {"12345", 3, true, "345"},
                                         {"123", 3, true, "123"},
                                         {"", 2, true, "00"},
                                         {"42", 6, true, "000042"}})
    EXPECT_EQ(ReformatNumberText(c.text, c.digits, c.zeros), c.expected) << c.text.toStdString() << " " << c.digits;
  // For 1 to 6 digits the maximum is 10^digits - 1; counts outside that range, 0 and 7 here, give
  // 9.
  for (const auto& [digits, max] :
       std::vector<std::pair<int, int>>{{1, 9}, {2, 99}, {3, 999}, {4, 9999}, {5, 99999}, {6, 999999}, {0, 9}, {7, 9}})
    EXPECT_EQ(MaxNumberForDigits(digits), max) << digits;
  for (const auto& [text, expected] : std::vector<std::pair<QString, QString>>{{"192.168", "192.168.0.0"},
                                                                               {"10.", "10.0.0.0"},
                                                                               {"", "0.0.0.0"},
                                                                               {"...", "0.0.0.0"},
                                                                               {"10.1..", "10.1.0.0"},
                                                                               {"1.2.3.4", "1.2.3.4"}})
    EXPECT_EQ(NormalizeIPText(text), expected) << text.toStdString();
}

// The rules as a person meets them in the page's fields.
TEST(NetworkWizardRules, TheManualPageFieldsFollowTheDigits) {
  // With no nodes passed, the controller starts with nothing selected and its manual page is the
  // only page.
  auto form = Show("Add Machines", std::make_unique<TAddManuallyWizardController>(QList<TBaseServerModelNode*>()));
  auto* page = PageOf<TWizAddManuallyFrame>(*form);
  ASSERT_TRUE(page);
  page->rbGroupOfMachines->setChecked(true);
  // The page starts at three digits; the steps below rely on that.
  ASSERT_EQ(page->cbDigits->currentText(), "3");
  page->chbLeadingZeros->setChecked(true);

  // "7" reads "007" after leaving the field, and "7" again inside it.
  page->edFrom->setFocus();
  // Focus changes go through the event loop, so every move is waited for before the text is read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->edFrom->hasFocus(); }, 1000));
  page->edFrom->selectAll();
  QTest::keyClicks(page->edFrom, "7");
  // Moving focus away is what pads the field; setting the text alone does not.
  page->chbLeadingZeros->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->edFrom->hasFocus(); }, 1000));
  EXPECT_EQ(page->edFrom->text(), "007");
  page->edFrom->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->edFrom->hasFocus(); }, 1000));
  // Back inside the field the padding is removed, so the person edits the plain number.
  EXPECT_EQ(page->edFrom->text(), "7");

  // "To" at 0 starts from "From"; a typed fourth digit is dropped.
  page->edTo->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->edTo->hasFocus(); }, 1000));
  // On focus an empty or zero "To" takes the "From" value, here the plain "7".
  EXPECT_EQ(page->edTo->text(), "7");
  page->edTo->selectAll();
  // At three digits the fourth keystroke is rejected and the cursor stays after the third.
  QTest::keyClicks(page->edTo, "1234");
  EXPECT_EQ(page->edTo->text(), "123");
  EXPECT_EQ(page->edTo->cursorPosition(), 3);

  // Fewer digits keep the last ones; unticking the zeros gives plain numbers.
  page->chbLeadingZeros->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->edTo->hasFocus(); }, 1000));
  // The text is set while the field is unfocused, so only the change of digits reformats it.
  page->edTo->setText("12345");
  // The box already shows "3", so going to index 3 and then back to 2 forces a real index change;
  // with index 2 at three digits, "12345" becomes "345".
  page->cbDigits->setCurrentText("3");
  page->cbDigits->setCurrentIndex(3);
  page->cbDigits->setCurrentIndex(2);
  EXPECT_EQ(page->edTo->text(), "345");
  EXPECT_EQ(page->edFrom->text(), "007");
  // Index 1 is two digits: "007" becomes "07", "345" keeps its last two digits, "45", and the
  // maximum drops to 99.
  page->cbDigits->setCurrentIndex(1);
  EXPECT_EQ(page->edFrom->text(), "07");
  EXPECT_EQ(page->MaxNumber(), 99);
  page->chbLeadingZeros->setChecked(false);
  EXPECT_EQ(page->edFrom->text(), "7");
  EXPECT_EQ(page->edTo->text(), "45");

  // The address fields are completed when left.
  page->rbIPRange->setChecked(true);
  // The empty case checks that a cleared field is completed too.
  for (const auto& [typed, expected] :
       std::vector<std::pair<QString, QString>>{{"192.168", "192.168.0.0"}, {"10.", "10.0.0.0"}, {"", "0.0.0.0"}}) {
    page->edStartIP->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->edStartIP->hasFocus(); }, 1000));
    page->edStartIP->selectAll();
    // The field is emptied and the cursor put at the front, so the typed text is not mixed with
    // what was there.
    QTest::keyClick(page->edStartIP, Qt::Key_Delete);
    page->edStartIP->setCursorPosition(0);
    QTest::keyClicks(page->edStartIP, typed);
    page->edEndIP->setFocus();
    // Leaving for the end field is what completes the start address; StartIP() then returns the
    // same completed text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->edStartIP->hasFocus(); }, 1000));
    EXPECT_EQ(page->edStartIP->text(), expected) << typed.toStdString();
    EXPECT_EQ(page->StartIP(), expected);
  }
}

// The manual controller shows a single page, so Finish is labelled OK and Next is hidden.
TEST(NetworkWizards, TheManualPageFinishesOnlyWithAGroupAndTheChosenOptionsFields) {
  auto form = Show("Add Machines", std::make_unique<TAddManuallyWizardController>(QList<TBaseServerModelNode*>()));
  auto* page = PageOf<TWizAddManuallyFrame>(*form);
  ASSERT_TRUE(page);
  EXPECT_EQ(form->btnFinish->text(), "OK");
  EXPECT_FALSE(form->btnNext->isVisible());
  // An empty group name blocks every option, filled as it may be.
  page->edHostName->setText("PC1");
  page->edFrom->setText("5");
  page->edTo->setText("1");
  page->cbBaseName->setEditText("pc<NUMBER>");
  // Other fields are filled so that only the missing group name can be the cause of the block.
  for (QRadioButton* option : {page->rbSingleMachine, page->rbIPRange, page->rbGroupOfMachines}) {
    option->setChecked(true);
    EXPECT_FALSE(form->btnFinish->isEnabled()) << option->objectName().toStdString();
    EXPECT_EQ(page->Decorator->GetDescriptionLabel()->text(), "The 'Group Name' field should be nonempty.");
  }
  // Spaces around the group name are trimmed before it is checked or returned.
  page->cbGroupName->setEditText("  LAB ");
  EXPECT_EQ(page->GroupName(), "LAB");
  // Group of Machines: From above To blocks, as does a base name without
  // the number.
  EXPECT_FALSE(form->btnFinish->isEnabled());
  page->edTo->setText("7");
  EXPECT_TRUE(form->btnFinish->isEnabled());
  page->cbBaseName->setEditText("pc");
  EXPECT_FALSE(form->btnFinish->isEnabled());
  EXPECT_EQ(page->Decorator->GetDescriptionLabel()->text(), "'Base Name' should contain <NUMBER> pattern.");
  // The fields of another option do not count.
  page->edTo->setText("1");
  // Leaving To at 1 and the base name without <NUMBER> shows that the range option ignores the
  // group option's fields and disables them.
  page->rbIPRange->setChecked(true);
  EXPECT_TRUE(form->btnFinish->isEnabled());
  EXPECT_FALSE(page->cbBaseName->isEnabled());
  EXPECT_TRUE(page->edStartIP->isEnabled());
  // An empty host name does not block the range option; it only blocks Single Machine, as the next
  // steps show.
  page->edHostName->clear();
  EXPECT_TRUE(form->btnFinish->isEnabled());
  page->rbSingleMachine->setChecked(true);
  EXPECT_FALSE(form->btnFinish->isEnabled());
  page->edHostName->setText(" pc7 ");
  EXPECT_TRUE(form->btnFinish->isEnabled());
  EXPECT_EQ(page->HostName(), "pc7");
}

// Back is disabled on the first page, and Finish too until a path that can end has been chosen.
TEST(NetworkWizards, TheEnumerationWizardLinksItsPages) {
  auto form = Show("Network Enumeration Wizard", std::make_unique<TEnumerationWizardController>());
  auto* welcome = dynamic_cast<TWizStartPageNetworkFrame*>(form->CurrentPage);
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome->lbTitle->text(), "Welcome to the Enumeration Wizard");
  EXPECT_TRUE(welcome->lbDescription->text().startsWith("Dusklane can operate the entire pool"));
  EXPECT_TRUE(welcome->lbDescription->text().contains("can be processed by Dusklane."));
  EXPECT_EQ(welcome->lbNext->text(), "Click Next to choose enumeration type.");
  EXPECT_FALSE(form->btnBack->isEnabled());
  EXPECT_FALSE(form->btnFinish->isEnabled());
  form->Next();
  auto* choice = dynamic_cast<TWizSelectEnumerateFrame*>(form->CurrentPage);
  ASSERT_TRUE(choice);
  EXPECT_TRUE(choice->rbScanNetwork->isChecked());
  // Finish from here scans the whole network: the scan page's default.
  EXPECT_TRUE(form->btnFinish->isEnabled());
  EXPECT_TRUE(PageOf<TWizEnumerateFrame>(*form)->EnumerateAll());
  // Choosing manual entry disables Finish here, because that path still has a page to fill.
  choice->rbAddManually->setChecked(true);
  EXPECT_FALSE(form->btnFinish->isEnabled());
  form->Next();
  ASSERT_TRUE(dynamic_cast<TWizAddManuallyFrame*>(form->CurrentPage));
  // The manual page ends this path, so Next is disabled there.
  EXPECT_FALSE(form->btnNext->isEnabled());
  // Returning to the choice page and picking the scan leads Next to the scan page instead.
  form->Previous();
  choice->rbScanNetwork->setChecked(true);
  form->Next();
  auto* scan = dynamic_cast<TWizEnumerateFrame*>(form->CurrentPage);
  ASSERT_TRUE(scan);
  EXPECT_TRUE(form->btnFinish->isEnabled());
  EXPECT_FALSE(form->btnNext->isEnabled());
}

// This process is on no machine: the browse list gives no group.
TEST(NetworkWizards, WithoutGroupsOnlyTheWholeNetworkCanBeScanned) {
  // No nodes and no groups: only the option to scan everything can finish.
  auto form = Show("Scan Network", std::make_unique<TScanNetworkWizardController>(QList<TBaseServerModelNode*>()));
  auto* page = PageOf<TWizEnumerateFrame>(*form);
  ASSERT_TRUE(page);
  // No group is listed, so the group list and its check-all button are disabled.
  EXPECT_EQ(page->clbDomains->count(), 0);
  EXPECT_TRUE(page->rbEnumerateAll->isChecked());
  EXPECT_FALSE(page->clbDomains->isEnabled());
  EXPECT_FALSE(page->btnCheckAll->isEnabled());
  EXPECT_TRUE(form->btnFinish->isEnabled());
  // The refresh button stays enabled so groups can be loaded again, while Finish waits for a
  // checked group.
  page->rbEnumerateSelected->setChecked(true);
  EXPECT_TRUE(page->btnRefreshGroups->isEnabled());
  EXPECT_FALSE(form->btnFinish->isEnabled());
  EXPECT_EQ(page->Decorator->GetDescriptionLabel()->text(),
            "At least one Group should be selected in order to continue.");
  page->rbEnumerateAll->setChecked(true);
  EXPECT_TRUE(form->btnFinish->isEnabled());
}

// Each test gets a new sink loaded from the same records, because SetUp runs before every test.
class NodesTest : public testing::Test {
 protected:
  void SetUp() override {
    test::StartClientProcess({.Classes = false});
    // The sink is held through ComPtr, which manages its lifetime.
    browser = ComPtr<TServerNetworkLinksModelSink>(NewInterfacedObject<TServerNetworkLinksModelSink>());
    // Entire Network > WORKGROUP > PC1, PC2; LAB > PC3.
    browser->LoadModel(TRecords()
                           .Link(1, kServerRoot, "Entire Network", 0)
                           .Link(2, 1, "WORKGROUP", 1)
                           .Link(3, 2, "PC1", 3, 301)
                           .Link(4, 2, "PC2", 3, 302)
                           .Link(5, 1, "LAB", 1)
                           .Link(6, 5, "PC3", 3, 303)
                           .Value());
  }
  // Looks a node up by its record ID in the loaded container; an unknown ID is not handled here.
  TBaseServerModelNode* Node(int ID) const { return browser->GetContainer()->FindByID(ID); }

  // The network tree that Node() searches and that the grouping wizard receives.
  ComPtr<TServerNetworkLinksModelSink> browser;
};

// A single group node selects that group on the scan page and names the manual page's group; two
// groups select both but give no name; the network node, a machine node or no node at all selects
// everything.
TEST_F(NodesTest, GroupNodesChooseTheirGroupsAndTheNetworkNodeEverything) {
  struct Case {
    std::vector<int> nodes;
    bool all;
    QString groupName;  // of the manual page
  };
  for (const Case& c : std::vector<Case>{
           {{2}, false, "WORKGROUP"}, {{2, 5}, false, ""}, {{1, 2}, true, ""}, {{3}, true, ""}, {{}, true, ""}}) {
    QList<TBaseServerModelNode*> nodes;
    for (int id : c.nodes) nodes.append(Node(id));
    // Both forms of one case live until the end of its iteration.
    auto scan = Show("Scan Network", std::make_unique<TScanNetworkWizardController>(nodes));
    auto* page = PageOf<TWizEnumerateFrame>(*scan);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->EnumerateAll(), c.all) << c.nodes.size();
    auto manual = Show("Add Machines", std::make_unique<TAddManuallyWizardController>(nodes));
    EXPECT_EQ(PageOf<TWizAddManuallyFrame>(*manual)->GroupName(), c.groupName) << c.nodes.size();
  }
}

// The grouping model has two top-level groups, Servers and Lab, and Servers holds a machine and a
// nested group.
TEST_F(NodesTest, TheCustomGroupingPageNeedsANameButNoMachine) {
  auto grouping = ComPtr<TServerNetworkLinksModelSink>(NewInterfacedObject<TServerNetworkLinksModelSink>());
  grouping->LoadModel(TRecords()
                          .Link(11, kServerRoot, "Servers", 4)
                          .Link(12, 11, "PC1", 3, 301)
                          .Link(13, 11, "Inner", 4)
                          .Link(14, kServerRoot, "Lab", 4)
                          .Value());
  // The view reads its focus from a real tree, so the tree is filled from the model and fully
  // expanded so nested records have nodes.
  TcxVirtualTreeList tree;
  tree.CreateColumn(QStringLiteral("Name"), QStringLiteral("Name"));
  TServerTreeLinksDataSource source(grouping.Get());
  tree.SetDataSource(&source);
  tree.FullExpand();
  TCustomGroupingModelView view(QStringLiteral("Custom Grouping"), &tree, grouping.Get());
  struct Case {
    int focused;
    QString proposed;
  };
  // A focused group of any depth is proposed by its name; a machine or no focus proposes nothing.
  for (const Case& c : std::vector<Case>{{14, "Lab"}, {13, "Inner"}, {12, ""}, {-1, ""}}) {
    tree.SetFocusedNode(c.focused < 0 ? QModelIndex()
                                      : tree.NodeOfRecord(grouping->GetContainer()->FindByID(c.focused)));
    QStringList names;
    QString proposed;
    GetCustomGroupingProposal(&view, names, proposed);
    // Only top-level groups are offered, so the nested "Inner" is never in the list, whatever has
    // the focus.
    EXPECT_EQ(names, QStringList({"Servers", "Lab"}));
    EXPECT_EQ(proposed, c.proposed) << c.focused;
  }

  // Node(3) is PC1, whose entry number is the last Link argument, 301.
  auto form = Show("Add to Custom Grouping", std::make_unique<TAddToCustomGroupingWizardController>(
                                                 QList<TBaseServerModelNode*>{Node(3)}, QStringList{"Servers", "Lab"},
                                                 QStringLiteral("Lab"), browser.Get()));
  auto* page = PageOf<TWizAddToCustomGroupingFrame>(*form);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->Decorator->GetTitleLabel()->text(), "Manage Custom Groups");
  EXPECT_EQ(page->ModelVisualizator->Caption(), "Select Machines to be added to the specified group");
  EXPECT_EQ(page->cbGroupName->count(), 2);
  EXPECT_EQ(page->cbGroupName->itemText(0), "Servers");
  // The proposal becomes the box's text even though it is the second name in the list.
  EXPECT_EQ(page->GetGroupName(), "Lab");
  EXPECT_EQ(page->GetSelectedEntries(), QList<int>({301}));
  EXPECT_TRUE(form->btnFinish->isEnabled());
  page->ModelVisualizator->UncheckAll();
  EXPECT_TRUE(form->btnFinish->isEnabled()) << "no machine is needed";
  // Text made only of spaces trims to empty and blocks like an empty name.
  page->cbGroupName->setEditText("   ");
  EXPECT_FALSE(form->btnFinish->isEnabled());
  EXPECT_EQ(page->Decorator->GetDescriptionLabel()->text(), "The 'Group Name' field should be nonempty.");
  page->cbGroupName->setEditText(" New ");
  EXPECT_EQ(page->GetGroupName(), "New");
  // The entries come back as 303, 302 for nodes 6 then 4, following the order they were checked
  // rather than rising numbers.
  page->ModelVisualizator->CheckNodes({Node(6), Node(4)}, true);
  EXPECT_EQ(page->GetSelectedEntries(), QList<int>({303, 302}));
  EXPECT_TRUE(form->btnFinish->isEnabled());

  // Without a proposal the offered names stay in the list, not in the box.
  auto unnamed = Show("Add to Custom Grouping",
                      std::make_unique<TAddToCustomGroupingWizardController>(
                          QList<TBaseServerModelNode*>{}, QStringList{"Servers", "Lab"}, QString(), browser.Get()));
  auto* blank = PageOf<TWizAddToCustomGroupingFrame>(*unnamed);
  // The list still holds both names, but the box starts empty, with no machine, so Finish stays
  // disabled.
  EXPECT_EQ(blank->cbGroupName->count(), 2);
  EXPECT_EQ(blank->cbGroupName->currentText(), "");
  EXPECT_EQ(blank->GetSelectedEntries(), QList<int>());
  EXPECT_FALSE(unnamed->btnFinish->isEnabled());
}

// The custom grouping wizard opens on its group's name, the proposal
// selected: a name typed at once replaces it (a blank in it included), and
// Return finishes with the name the box shows, the proposal as well.
TEST_F(NodesTest, TheCustomGroupingWizardOpensOnItsName) {
  // The empty case presses only Return, so the proposal itself must be kept.
  for (const QString& typed : {QStringLiteral("Night Shift"), QString()}) {
    SCOPED_TRACE(typed.toStdString());
    auto form = Show("Add to Custom Grouping", std::make_unique<TAddToCustomGroupingWizardController>(
                                                   QList<TBaseServerModelNode*>{Node(3)},
                                                   QStringList{"Servers", "Lab"}, QStringLiteral("Lab"), browser.Get()));
    // Keys sent to the window reach it only once it is active, so activation is waited for first.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto* page = PageOf<TWizAddToCustomGroupingFrame>(*form);
    ASSERT_TRUE(page);
    // Each character is sent as a Latin-1 key, including the space, to the focused name box, where
    // the typed text replaces the selected proposal.
    for (const QChar key : typed) QTest::keyClick(form->windowHandle(), key.toLatin1());
    // Return closes the form with mrOk, so it is no longer visible.
    QTest::keyClick(form->windowHandle(), Qt::Key_Return);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), mrOk);
    EXPECT_EQ(page->GetGroupName(), typed.isEmpty() ? QStringLiteral("Lab") : typed);
    EXPECT_EQ(page->GetSelectedEntries(), QList<int>({301}));
  }
}

// The two ways of building the runnable give the parent either as a group name or as an integer
// ID.
TEST(AddToCustomGroupingRunnable, ItsArguments) {
  // The named form keeps the name as a string and turns the entry list into a byte array, compared
  // here with a fixed sequence.
  std::unique_ptr<TAddToCustomGroupingRunnable> named(new TAddToCustomGroupingRunnable("Lab", {7, 258}));
  EXPECT_EQ(named->ParentArgument(), QVariant(QStringLiteral("Lab")));
  EXPECT_EQ(named->EntriesArgument().toByteArray(), QByteArray::fromHex("0700000002010000"));
  // CreateForParent returns an owning pointer; the parent argument is an integer holding 12.
  std::unique_ptr<TAddToCustomGroupingRunnable> parent(TAddToCustomGroupingRunnable::CreateForParent(12, {}));
  EXPECT_EQ(parent->ParentArgument().typeId(), QMetaType::Int);
  EXPECT_EQ(parent->ParentArgument().toInt(), 12);
  // With an empty entry list, the entries argument is a null variant, not an empty array.
  EXPECT_TRUE(VarIsNull(parent->EntriesArgument()));
}

}  // namespace
