/*
 * Checks the log tree model against the rows of the application_log table it loads and writes.
 * Rows are inserted directly, a model is loaded, and the results are compared both as the tree's
 * Shape and as the stored table. Shape writes each id followed by its children in parentheses,
 * under the root -1. Table writes "id:parent" pairs. The cases cover id allocation, unknown
 * parents, deletion by age, unreadable dates, empty messages, column writes and an unloaded model.
 */
#include "TreeModelFixture.h"

#include "Exception_Unit.h"
#include "db/DBEngine.h"

namespace {

using test::Shape;
using test::TreeModelTest;

TEST_F(TreeModelTest, EntryIdsFollowTheLargestStoredId) {
  struct TCase {
    std::vector<int> Stored;
    int Expected;
  };
  // The new id is one past the largest stored id: 41 gives 42, and an empty table gives 1. A type
  // of 0x102 is stored as 2, and the date 45000.5 is stored as 2023-03-15T12:00.
  for (const TCase& Case : {TCase{{}, 1}, TCase{{3, 41, 7}, 42}}) {
    Exec("DELETE FROM application_log");
    for (int Id : Case.Stored) InsertRow(Id, -1);
    auto Model = LoadedModel();
    TLogModelNode* Entry = Model->AddEntry(-1, "operation", 45000.5, "message", 0x102);
    EXPECT_EQ(Entry->GetID(), Case.Expected);
    EXPECT_EQ(Entry->GetMessageType(), 2);
    auto Rows = this->Rows("SELECT parent_id, message_type, operation, message, date FROM application_log WHERE id = " +
                           std::to_string(Case.Expected));
    ASSERT_EQ(Rows.size(), 1u);
    EXPECT_EQ(Rows[0], (std::vector<std::string>{"-1", "2", "operation", "message", "2023-03-15T12:00:00.000"}));
  }
}

// Parent 2 exists, so the child goes under it. Parent 99 does not, so that entry is given parent
// -1 both in the tree and in the table.
TEST_F(TreeModelTest, EntryUnderAnUnknownParentIsATopLevelEntry) {
  InsertRow(1, -1);
  InsertRow(2, 1);
  auto Model = LoadedModel();
  TLogModelNode* Child = Model->AddEntry(2, "child", 45000, "m", 0);
  TLogModelNode* Orphan = Model->AddEntry(99, "orphan", 45000, "m", 0);
  EXPECT_EQ(Shape(Model->GetRoot()), "-1(1(2(3)) 4)");
  EXPECT_EQ(Child->GetParentID(), 2);
  EXPECT_EQ(Orphan->GetParentID(), -1);
  EXPECT_EQ(Table(), "1:-1 2:1 3:2 4:-1");
}

// An entry exactly at the limit stays. Entry 1 goes together with its newer child 2, and entry 3
// stays with its older child 4. A second call finds nothing to delete and returns false.
TEST_F(TreeModelTest, OldEntriesGoWithTheirChildrenWhateverTheirDates) {
  InsertRow(1, -1, "2024-01-01T00:00:00.000");  // older, with a newer child
  InsertRow(2, 1, "2024-09-01T00:00:00.000");
  InsertRow(3, -1, "2024-06-01T00:00:00.000");  // newer, with an older child
  InsertRow(4, 3, "2023-01-01T00:00:00.000");
  InsertRow(5, -1, "2024-03-01T00:00:00.000");  // exactly the limit: kept
  auto Model = LoadedModel();
  const double Limit = db::TimestampToOleDate("2024-03-01T00:00:00.000");
  EXPECT_TRUE(Model->DeleteEntriesOlderThan(Limit));
  EXPECT_EQ(Table(), "3:-1 4:3 5:-1");
  EXPECT_EQ(Shape(Model->GetRoot()), "-1(3(4) 5)");
  EXPECT_FALSE(Model->DeleteEntriesOlderThan(Limit));
}

// A row whose date does not read (the file is the user's to damage) is left
// out and listed; its entries come under the root and the next id still
// follows the largest stored one.
TEST_F(TreeModelTest, ARowWhoseDateDoesNotReadIsLeftOutAndListed) {
  InsertRow(1, -1, "2024-01-01T00:00:00.000");
  InsertRow(2, -1, "garbage-date");
  InsertRow(3, 2, "2024-02-01T00:00:00.000");
  auto Model = LoadedModel();
  // Row 3's parent is the unreadable row 2, so row 3 comes under the root.
  EXPECT_EQ(Shape(Model->GetRoot()), "-1(1 3)");
  ASSERT_EQ(Model->UnreadableEntries().size(), 1);
  EXPECT_EQ(Model->UnreadableEntries()[0].ID, 2);
  EXPECT_EQ(Model->UnreadableEntries()[0].Reason, QStringLiteral("'garbage-date' is not a valid date and time"));
  // Stored ids go up to 3, counting the unreadable row, so the next id is 4.
  EXPECT_EQ(Model->AddEntry(-1, "op", 45000, "m", 0)->GetID(), 4);
  // A load of sound rows lists none.
  Model->Unload();
  Exec("DELETE FROM application_log WHERE id = 2");
  Model->LoadFromDatabase("System Database", "Default");
  EXPECT_TRUE(Model->UnreadableEntries().isEmpty());
}

// A null message is stored as an empty string.
TEST_F(TreeModelTest, AnEntryWithoutMessageStoresAnEmptyOne) {
  auto Model = LoadedModel();
  TLogModelNode* Entry = Model->AddEntry(-1, "operation", 45000, QString(), 0);
  EXPECT_EQ(Rows("SELECT operation, message FROM application_log WHERE id = " + std::to_string(Entry->GetID())),
            (std::vector<std::vector<std::string>>{{"operation", ""}}));
}

// 45001.25 is stored as 2023-03-16T06:00, and 45003.5 as 2023-03-18T12:00.
TEST_F(TreeModelTest, EachWriteStoresItsOwnEntrysValues) {
  // Written one after the other on one connection, inserts and updates
  // alike: every row ends with its own entry's values, each in its column.
  auto Model = LoadedModel();
  TLogModelNode* First = Model->AddEntry(-1, "first", 45000.5, "one", 1);
  TLogModelNode* Second = Model->AddEntry(First->GetID(), "second", 45001.25, "two", 2);
  TLogModelNode* Third = Model->AddEntry(-1, "third", 45002.75, QString(), 3);
  Second->SetMessage("two again");
  First->SetName("first renamed");
  Third->SetDate(45003.5);
  Second->SetMessageType(0);
  EXPECT_EQ(Rows("SELECT id, parent_id, message_type, operation, message, date FROM application_log ORDER BY id"),
            (std::vector<std::vector<std::string>>{
                {"1", "-1", "1", "first renamed", "one", "2023-03-15T12:00:00.000"},
                {"2", "1", "0", "second", "two again", "2023-03-16T06:00:00.000"},
                {"3", "-1", "3", "third", "", "2023-03-18T12:00:00.000"}}));
}

// Once the model is unloaded, LastLogID reads -1 and the root has no children. The stored row 1
// stays in the table.
TEST_F(TreeModelTest, UnloadedLogRefusesEntries) {
  auto Model = CreateModel<TLogTreeModel>();
  auto Refused = [&] {
    try {
      Model->AddEntry(-1, "op", 45000, "m", 0);
    } catch (const Exception& E) {
      return E.GetMessage().toStdString();
    }
    return std::string("accepted");
  };
  EXPECT_EQ(Refused(), "Tree model isn't loaded.");
  Model->LoadFromDatabase("System Database", "Default");
  Model->AddEntry(-1, "op", 45000, "m", 0);
  Model->Unload();
  EXPECT_EQ(TLogTreeModel::LastLogID(), -1);
  EXPECT_EQ(Refused(), "Tree model isn't loaded.");
  EXPECT_FALSE(Model->GetRoot()->HasChildren());
  EXPECT_EQ(Table(), "1:-1");
}

}  // namespace
