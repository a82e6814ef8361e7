// The client's mirrors of the server's models, fed with model streams in
// this process, and the data sources that views read them through.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <vector>

#include "ClientTestProcess.h"
#include "DialogTestSupport.h"
#include "ModelStreamRecords.h"
#include "EnterClientCredentials_Form.h"
#include "TCOMClient_Unit.h"
#include "TClientNetworkManager_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TServerDataSources_Unit.h"
#include "TServerModelSinks_Unit.h"
#include "com/ComRuntime.h"
#include "widgets/VirtualTreeList.h"

namespace {

// Records whose parent is this id land directly under the sink's own root, so they show as
// top-level names in TreeText.
constexpr int kServerRoot = 100;  // the server's root id, never mirrored

// An invalid QVariant, passed to ApplyChanges and OnDataChanged for a change list that carries
// nothing in that call.
QVariant None() { return QVariant(); }

// Turns each notice into one letter, so a run of notices compares as a string: "T" for a change of
// structure, "F" for one without, "" for none.
class TSpy : public IServerModelListener {
 public:
  void ModelChanged(bool StructureChanged) override { Calls += StructureChanged ? 'T' : 'F'; }
  std::string Calls;
};

// The tree under the root as "A[B C] D", names of links, children in order.
std::string TreeText(const TBaseTreeNode* Node) {
  // Builds the text depth-first; for A holding B and C, then D, it gives "A[B C] D". Every child
  // is cast to a link node, so it is only used on link sinks.
  std::string text;
  for (const TBaseTreeNode* child : Node->GetChildren()) {
    if (!text.empty()) text += ' ';
    text += static_cast<const TServerLinkModelNode*>(child)->Name.toStdString();
    if (child->HasChildren()) text += '[' + TreeText(child) + ']';
  }
  return text;
}

// Every container node is in the tree under the root and vice versa.
void ExpectConsistent(TAbstractServerNetworkModelSink& Sink) {
  // Counts the nodes the walk reaches and checks each is in the container; the final count
  // comparison then shows the container holds nothing the tree lacks.
  int inTree = 0;
  std::function<void(const TBaseTreeNode*)> walk = [&](const TBaseTreeNode* Node) {
    for (const TBaseTreeNode* child : Node->GetChildren()) {
      ++inTree;
      EXPECT_TRUE(Sink.GetContainer()->Contains(
          const_cast<TBaseServerModelNode*>(static_cast<const TBaseServerModelNode*>(child))));
      walk(child);
    }
  };
  walk(Sink.GetRoot());
  EXPECT_EQ(inTree, Sink.GetContainer()->GetCount());
}

// Init fills the records for LoadModel; Change, when not null, fills the added, updated and
// deleted lists for one ApplyChanges call; Tree is the expected TreeText and Notices the expected
// spy letters.
struct TMirrorCase {
  const char* Name;
  std::function<void(TRecords&)> Init;
  std::function<void(TRecords& New, TRecords& Updated, TRecords& Deleted)> Change;
  const char* Tree;
  const char* Notices;  // of the change only
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const TMirrorCase& Case, std::ostream* Out) { *Out << Case.Name; }

class MirrorTable : public testing::TestWithParam<TMirrorCase> {
 protected:
  void SetUp() override { test::StartClientProcess({.Classes = false}); }
};

TEST_P(MirrorTable, GivesTheServersTree) {
  const TMirrorCase& c = GetParam();
  ComPtr<TServerNetworkLinksModelSink> sink(NewInterfacedObject<TServerNetworkLinksModelSink>());
  TRecords init;
  c.Init(init);
  sink->LoadModel(init.Value());
  // The spy joins after LoadModel, so only the notices of the change are counted, as the Notices
  // field says.
  TSpy spy;
  sink->AddListener(&spy);
  // Cases without a Change check the bulk load alone, and expect no notices.
  if (c.Change) {
    TRecords added, updated, deleted;
    c.Change(added, updated, deleted);
    sink->ApplyChanges(added.Value(), updated.Value(), deleted.Value());
  }
  EXPECT_EQ(TreeText(sink->GetRoot()), c.Tree);
  EXPECT_EQ(spy.Calls, c.Notices);
  ExpectConsistent(*sink.Get());
  // The spy is a local declared after the sink, so it is destroyed first; it is detached before
  // that happens.
  sink->RemoveListener(&spy);
}

// Each case is named after its Name field, so names must be unique identifiers. Every case with a
// change expects exactly one notice, even when the change affects nothing, as with a deleted id
// the mirror lacks. Records may come child first, in a bulk load and in one callback, and still
// nest. A parent id the mirror never receives puts the node at the top. An update that keeps the
// parent is "F", while a move or an unknown id is "T".
INSTANTIATE_TEST_SUITE_P(
    Links, MirrorTable,
    testing::Values(
        TMirrorCase{"BulkChildBeforeParent",
                    [](TRecords& r) { r.Link(3, 2, "C").Link(2, 1, "B").Link(1, kServerRoot, "A", 1); }, nullptr,
                    "A[B[C]]", ""},
        TMirrorCase{"BulkUnknownParentGoesUnderRoot",
                    [](TRecords& r) { r.Link(1, kServerRoot, "A", 1).Link(2, 77, "B"); }, nullptr, "A B", ""},
        TMirrorCase{"NewChildBeforeParentInOneCallback", [](TRecords&) {},
                    [](TRecords& n, TRecords&, TRecords&) { n.Link(2, 1, "B").Link(1, kServerRoot, "A", 1); }, "A[B]",
                    "T"},
        TMirrorCase{"NewParentThatNeverComes", [](TRecords& r) { r.Link(1, kServerRoot, "A", 1); },
                    [](TRecords& n, TRecords&, TRecords&) { n.Link(2, 50, "B"); }, "A B", "T"},
        TMirrorCase{"RenameKeepsParent", [](TRecords& r) { r.Link(1, kServerRoot, "A", 1).Link(2, 1, "B"); },
                    [](TRecords&, TRecords& u, TRecords&) { u.Link(2, 1, "B2"); }, "A[B2]", "F"},
        TMirrorCase{"RenameOfTopLevelNodeIsNoMove", [](TRecords& r) { r.Link(1, kServerRoot, "A", 1); },
                    [](TRecords&, TRecords& u, TRecords&) { u.Link(1, kServerRoot, "A2", 1); }, "A2", "F"},
        TMirrorCase{"UpdateWithOtherParentMoves",
                    [](TRecords& r) { r.Link(1, kServerRoot, "A", 1).Link(3, kServerRoot, "C", 1).Link(2, 1, "B"); },
                    [](TRecords&, TRecords& u, TRecords&) { u.Link(2, 3, "B"); }, "A C[B]", "T"},
        TMirrorCase{"UpdateOfUnknownIdAddsNode", [](TRecords& r) { r.Link(1, kServerRoot, "A", 1); },
                    [](TRecords&, TRecords& u, TRecords&) { u.Link(9, 1, "Z"); }, "A[Z]", "T"},
        TMirrorCase{"DeletedIdTheMirrorLacks", [](TRecords& r) { r.Link(1, kServerRoot, "A", 1); },
                    [](TRecords&, TRecords&, TRecords& d) { d.Id(42); }, "A", "T"},
        TMirrorCase{"DeletedNodeTakesUnnamedDescendants",
                    [](TRecords& r) {
                      // Only id 1 is deleted, yet B and C under it must go as well; D, beside A at
                      // the top, stays.
                      r.Link(1, kServerRoot, "A", 1).Link(2, 1, "B").Link(3, 2, "C").Link(4, kServerRoot, "D", 1);
                    },
                    [](TRecords&, TRecords&, TRecords& d) { d.Id(1); }, "D", "T"},
        TMirrorCase{"DeletedDescendantNamedBeforeItsAncestor",
                    [](TRecords& r) { r.Link(1, kServerRoot, "A", 1).Link(2, 1, "B").Link(3, 2, "C"); },
                    [](TRecords&, TRecords&, TRecords& d) { d.Id(3).Id(1); }, "", "T"}),
    [](const testing::TestParamInfo<TMirrorCase>& Info) { return std::string(Info.param.Name); });

class Mirrors : public testing::Test {
 protected:
  void SetUp() override { test::StartClientProcess({.Classes = false}); }
};

// Deleting 1 frees 2 and 3. A later update of 3 naming the freed 2 as its parent is then treated
// like an unknown parent: 3 comes back as a new top-level node.
TEST_F(Mirrors, AfterADeletionNoFreedNodeCanBeFoundOrUpdated) {
  ComPtr<TServerNetworkLinksModelSink> sink(NewInterfacedObject<TServerNetworkLinksModelSink>());
  sink->LoadModel(TRecords().Link(1, kServerRoot, "A", 1).Link(2, 1, "B").Link(3, 2, "C").Value());
  sink->ApplyChanges(None(), None(), TRecords().Id(1).Value());
  EXPECT_EQ(sink->GetContainer()->FindByID(3), nullptr);
  sink->ApplyChanges(None(), TRecords().Link(3, 2, "C again").Value(), None());
  EXPECT_EQ(TreeText(sink->GetRoot()), "C again");
  ExpectConsistent(*sink.Get());
}

// Node 2 loads as type 3, with IP and MAC fields. The update gives it type 2 under the same id and
// parent, which must swap the node's class while keeping the count at 2 and sending a single
// structural notice.
TEST_F(Mirrors, ARecordOfAnotherClassReplacesTheNodeInOneNotice) {
  ComPtr<TServerNetworkEntriesModelSink> sink(NewInterfacedObject<TServerNetworkEntriesModelSink>());
  sink->LoadModel(TRecords().Entry(1, kServerRoot, 1, "WORKGROUP").Entry(2, 1, 3, "PC1", "", 1, 201326719).Value());
  TSpy spy;
  sink->AddListener(&spy);
  sink->ApplyChanges(None(), TRecords().Entry(2, 1, 2, "Sales").Value(), None());
  EXPECT_EQ(spy.Calls, "T");
  ASSERT_EQ(sink->GetNodeCount(), 2);
  TBaseServerModelNode* node = sink->GetContainer()->FindByID(2);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetEntryType(), netOrgUnit);
  EXPECT_EQ(static_cast<TServerAbstractNetEntry*>(node)->Name, QStringLiteral("Sales"));
  EXPECT_EQ(node->GetParentID(), 1);
  sink->RemoveListener(&spy);
}

TEST_F(Mirrors, AnUnknownEntryTypeIsRefused) {
  ComPtr<TServerNetworkEntriesModelSink> sink(NewInterfacedObject<TServerNetworkEntriesModelSink>());
  try {
    // The first record is valid and the second has type 7; the whole load must still leave the
    // mirror empty.
    sink->LoadModel(TRecords().Entry(1, kServerRoot, 1, "WG").Entry(2, 1, 7, "odd").Value());
    FAIL() << "loaded";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Model node type is not supported.");
  }
  EXPECT_EQ(sink->GetNodeCount(), 0);
  EXPECT_FALSE(sink->GetRoot()->HasChildren());

  // In a callback the records before the bad one stay, and views hear of them.
  TSpy spy;
  sink->AddListener(&spy);
  EXPECT_THROW(
      sink->ApplyChanges(TRecords().Entry(1, kServerRoot, 1, "WG").Entry(2, 1, 7, "odd").Value(), None(), None()),
      std::exception);
  // Unlike LoadModel, the WG record read before the bad one is kept.
  EXPECT_EQ(sink->GetNodeCount(), 1);
  // In the tree, which owns it.
  EXPECT_TRUE(sink->GetRoot()->HasChildren());
  EXPECT_EQ(spy.Calls, "T");
  sink->RemoveListener(&spy);
}

TEST_F(Mirrors, ACallbackBeforeTheInitialLoadIsIgnored) {
  ComPtr<TServerNetworkLinksModelSink> sink(NewInterfacedObject<TServerNetworkLinksModelSink>());
  // No LoadModel has run yet, so the records are accepted with S_OK but nothing is mirrored.
  EXPECT_EQ(sink->OnDataChanged(TRecords().Link(1, kServerRoot, "A").Value(), None(), None()), S_OK);
  EXPECT_EQ(sink->GetNodeCount(), 0);
}

// The server's question for an entry's credentials: OK gives what was
// typed, Cancel gives nothing, and the password never comes back on Cancel.
TEST_F(Mirrors, CredentialsForANetworkEntryComeFromTheDialog) {
  ComPtr<TServerNetworkManagerSink> sink(NewInterfacedObject<TServerNetworkManagerSink>());
  struct TCase {
    bool Confirm;
    LONG Applied;
    const char* User;
    const char* Password;
    LONG Save;
  };
  // The first case accepts the dialog with typed values and the save box ticked; the second
  // cancels it. Each case starts from the same pre-filled user and a "stale" password.
  for (const TCase& c : {TCase{true, 1, "CORP\\bob", "s3cret", 1}, TCase{false, 0, "CORP\\alice", "", 0}}) {
    QString user = QStringLiteral("CORP\\alice"), password = QStringLiteral("stale");
    // applied starts at -1, so reading 0 after Cancel shows the sink wrote it.
    LONG save = 0, applied = -1;
    QString title;
    test::OnModal answer([&](QWidget* Modal) {
      auto* form = qobject_cast<TEnterClientCredentialsForm*>(Modal);
      ASSERT_NE(form, nullptr);
      title = form->windowTitle();
      if (!c.Confirm) {
        form->reject();
        return;
      }
      form->edUserName->setText(QStringLiteral("CORP\\bob"));
      form->edPassword->setText(QStringLiteral("s3cret"));
      form->cbSavePassword->setChecked(true);
      form->accept();
    });
    ASSERT_EQ(sink->AskCredentialsForNetEntry(QStringLiteral("CORP"), &user, &password, &save, &applied), S_OK);
    EXPECT_EQ(applied, c.Applied);
    // On Cancel the user comes back unchanged as "CORP\alice", while the password comes back as
    // "", not "stale".
    EXPECT_EQ(user, QString::fromLatin1(c.User));
    EXPECT_EQ(password, QString::fromLatin1(c.Password));
    EXPECT_EQ(save, c.Save);
    // The title is built from the entry name passed as the first argument.
    EXPECT_EQ(title, QStringLiteral("Connect to 'CORP'"));
  }
}

// The log mirror keeps the accepted nodes and their ancestors for views.
TEST_F(Mirrors, LogFilterKeepsAcceptedNodesWithTheirAncestors) {
  ComPtr<TServerLogModelSink> sink(NewInterfacedObject<TServerLogModelSink>());
  const double today = 46000, yesterday = 45999;
  // 1 (success, yesterday) holds 2 (error, today) and 3 (warning,
  // yesterday); 4 (error, yesterday) stands alone; 5 has type 9.
  sink->LoadModel(TRecords()
                      .Log(2, 1, 2, today)
                      .Log(1, kServerRoot, 0, yesterday)
                      .Log(3, 1, 1, yesterday)
                      .Log(4, kServerRoot, 2, yesterday)
                      .Log(5, kServerRoot, 9, today)
                      .Value());
  // Lists the ids of the nodes the sink currently exposes, sorted because the checks ignore order.
  auto shown = [&] {
    std::vector<int> ids;
    for (int i = 0; i < sink->GetNodeCount(); ++i) ids.push_back(sink->GetNode(i)->ID);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  EXPECT_EQ(shown(), std::vector<int>{}) << "nothing passes before a filter is set";
  TSpy spy;
  sink->AddListener(&spy);
  // Going by these expectations, bit n of the mask accepts type n. With a date of today only node
  // 2 passes, and node 1 is shown as its ancestor; node 5 is today too but has type 9.
  sink->SetFilter(0b1110, today);
  EXPECT_EQ(shown(), (std::vector<int>{1, 2}));
  EXPECT_EQ(spy.Calls, "T");
  // A date of 0 lets yesterday through as well, so 3 (type 1) and 4 (type 2) pass, and 1 again
  // stays as an ancestor.
  sink->SetFilter(0b1110, 0);
  EXPECT_EQ(shown(), (std::vector<int>{1, 2, 3, 4}));
  // Now bit 0 also accepts node 1 itself, but node 5's type 9 has no bit in the mask.
  sink->SetFilter(0xFF, 0);
  EXPECT_EQ(shown(), (std::vector<int>{1, 2, 3, 4})) << "a type above 7 never passes";

  // A removed child prunes its ancestor only when nothing accepted stays below.
  sink->SetFilter(0b0100, 0);
  // Only type 2 passes: nodes 2 and 4, plus 1 as the parent of 2.
  EXPECT_EQ(shown(), (std::vector<int>{1, 2, 4}));
  // Node 1's remaining child, 3, has type 1, which the mask rejects, so 1 drops out along with 2.
  sink->ApplyChanges(None(), None(), TRecords().Id(2).Value());
  EXPECT_EQ(shown(), (std::vector<int>{4}));
  // A new accepted child brings its ancestor back, even when it came first.
  sink->ApplyChanges(TRecords().Log(7, 6, 2, today).Log(6, 1, 0, today).Value(), None(), None());
  EXPECT_EQ(shown(), (std::vector<int>{1, 4, 6, 7}));
  sink->RemoveListener(&spy);
}

// Views: the data sources over the mirrors.
class DataSources : public testing::Test {
 protected:
  void SetUp() override {
    test::StartClientProcess({.Classes = false});
    // The fixture tree: WORKGROUP (1) holds Office (2) and PC2 (4), and Office holds PC1 (3). PC1
    // has a Links value of 1, an IP and a MAC. PC2 has user "admin", Links 0, IP -1 and an empty
    // MAC.
    entries = ComPtr<TServerNetworkEntriesModelSink>(NewInterfacedObject<TServerNetworkEntriesModelSink>());
    entries->LoadModel(TRecords()
                           .Entry(1, kServerRoot, 1, "WORKGROUP")
                           .Entry(2, 1, 2, "Office")
                           .Entry(3, 2, 3, "PC1", "", 1, 201326719, "00-11-22-33-44-55")
                           .Entry(4, 1, 3, "PC2", "admin", 0, -1, "")
                           .Value());
  }
  ComPtr<TServerNetworkEntriesModelSink> entries;
};

TEST_F(DataSources, MACGridShowsAddressesAndGroups) {
  TServerMACAddrDataSource source(entries.Get());
  TBaseServerModelNode* pc1 = entries->GetContainer()->FindByID(3);
  TBaseServerModelNode* pc2 = entries->GetContainer()->FindByID(4);
  TBaseServerModelNode* office = entries->GetContainer()->FindByID(2);
  // With an IP of -1, PC2's address column is empty.
  EXPECT_EQ(source.GetValue(pc1, 2).toString(), QStringLiteral("127.0.0.12"));
  EXPECT_EQ(source.GetValue(pc2, 2).toString(), QString());
  // PC1's direct parent is Office, yet column 1 gives WORKGROUP, the top-level ancestor.
  EXPECT_EQ(source.GetValue(pc1, 1).toString(), QStringLiteral("WORKGROUP"));
  EXPECT_EQ(source.GetValue(pc1, 3).toString(), QStringLiteral("00-11-22-33-44-55"));
  // Column 5 follows the Links value written by Entry: 1 for PC1, 0 for PC2.
  EXPECT_TRUE(source.GetValue(pc1, 5).toBool());
  EXPECT_FALSE(source.GetValue(pc2, 5).toBool());
  EXPECT_EQ(source.GetValue(office, 3).toString(), QString());
  // Column 4 carries the entry type as a signed char, 2 for Office.
  const QVariant type = source.GetValue(office, 4);
  EXPECT_EQ(type.typeId(), QMetaType::SChar);
  EXPECT_EQ(type.value<qint8>(), 2);
  EXPECT_EQ(source.GetNodeByRecord(0), entries->GetNode(0));
}

TEST_F(DataSources, AlternateCredentialsGiveNullForNoUser) {
  TServerAltCredTreeDataSource source(entries.Get());
  // An empty user name yields an invalid QVariant, not an empty string.
  EXPECT_FALSE(source.GetValue(entries->GetContainer()->FindByID(3), 1).isValid());
  EXPECT_EQ(source.GetValue(entries->GetContainer()->FindByID(4), 1).toString(), QStringLiteral("admin"));
  EXPECT_TRUE(source.GetValue(entries->GetContainer()->FindByID(3), 3).toBool());
  // A top-level entry's parent key is -1, not kServerRoot.
  EXPECT_EQ(source.GetParentKeyValue(entries->GetContainer()->FindByID(1)).toInt(), -1);
}

TEST_F(DataSources, EditingThroughAViewIsRefused) {
  TServerAltCredTreeDataSource tree(entries.Get());
  TServerMACAddrDataSource grid(entries.Get());
  const QString useManager = QStringLiteral(" method call is not allowed. Use NetworkManager functions instead.");
  // Each call must throw with exactly this text. The tree and the grid share the wording for the
  // calls both refuse; SetRecordCount and DeleteChildItems end without the pointer to
  // NetworkManager.
  const std::vector<std::pair<std::function<void()>, QString>> cases{
      {[&] { tree.AppendRecord(); }, QStringLiteral("AppendRecord") + useManager},
      {[&] { tree.InsertRecord(nullptr); }, QStringLiteral("InsertRecord") + useManager},
      {[&] { tree.DeleteRecord(nullptr); }, QStringLiteral("DeleteRecord") + useManager},
      {[&] { tree.GetDefaultItemID(0); }, QStringLiteral("GetDefaultItemID") + useManager},
      {[&] { tree.SetRecordCount(1); }, QStringLiteral("SetRecordCount method call is not allowed.")},
      {[&] { tree.DeleteChildItems(nullptr); }, QStringLiteral("DeleteChildItems method call is not allowed.")},
      {[&] { grid.AppendRecord(); }, QStringLiteral("AppendRecord") + useManager},
      {[&] { grid.DeleteRecord(nullptr); }, QStringLiteral("DeleteRecord") + useManager},
  };
  // A call that returns instead of throwing is recorded as a failure, and the loop goes on with
  // the next case.
  for (const auto& [call, text] : cases) {
    try {
      call();
      ADD_FAILURE() << "allowed: " << text.toStdString();
    } catch (const std::exception& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), text);
    }
  }
}

TEST_F(DataSources, ARenameRepaintsAndAnAddReloadsWithOneSelectionEvent) {
  QWidget owner;
  // The view belongs to owner, which is destroyed after source, hence the SetDataSource(nullptr)
  // at the end.
  auto* view = new TcxVirtualTreeList(&owner);
  view->CreateColumn(QStringLiteral("Name"), QStringLiteral("Name"));
  TServerAltCredTreeDataSource source(entries.Get());
  view->SetDataSource(&source);
  std::vector<QObject*> senders;
  view->OnSelectionChanged = [&](QObject* Sender) { senders.push_back(Sender); };
  QSignalSpy resets(view->model(), &QAbstractItemModel::modelReset);
  const QModelIndex pc1 = view->NodeOfRecord(entries->GetContainer()->FindByID(3));
  view->SetFocusedNode(pc1);
  // Drops the event caused by focusing PC1, so only events from the changes are counted.
  senders.clear();

  // The update keeps PC1's parent and type, so the view must show the new name with no model reset
  // and no selection event.
  entries->ApplyChanges(None(), TRecords().Entry(3, 2, 3, "PC1-renamed", "", 1, 201326719).Value(), None());
  EXPECT_EQ(view->NodeValue(view->NodeOfRecord(entries->GetContainer()->FindByID(3)), 0).toString(),
            QStringLiteral("PC1-renamed"));
  EXPECT_EQ(resets.count(), 0);
  EXPECT_TRUE(senders.empty());

  // Adding PC3 reloads the view: four loaded nodes plus PC3 make 5, with one model reset.
  entries->ApplyChanges(TRecords().Entry(5, 1, 3, "PC3").Value(), None(), None());
  EXPECT_EQ(view->NodeCount(), 5);
  EXPECT_EQ(resets.count(), 1);
  ASSERT_EQ(senders.size(), 1u);
  // The single selection event names owner as its sender, not the view.
  EXPECT_EQ(senders[0], &owner);
  EXPECT_TRUE(static_cast<bool>(view->OnSelectionChanged)) << "the handler is put back";
  view->SetDataSource(nullptr);
}

}  // namespace
