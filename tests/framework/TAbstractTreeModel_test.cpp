/*
 * Checks the log tree model against the fixture's database table: it loads rows into a tree,
 * collects changes, and hands them to listeners as batches when OnTimer ticks. When the database
 * refuses a write, the tree, the table and the pending batch stay as they were. TRecorder listens
 * and records load/unload events and the Added, Updated and Deleted IDs of each batch. Tests call
 * OnTimer by hand or drive it with a TUITimer. The last tests cover the notification and data
 * locks and how TThreadsManager registers threads and their connections.
 */
#include "TreeModelFixture.h"

#include "Exception_Unit.h"
#include "db/DBEngine.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSqlDatabase>

namespace {

using test::Ids;
using test::Shape;
using test::TRecorder;
using test::TreeModelTest;

// The log model with some entries protected from deletion.
class TProtectingModel : public TLogTreeModel {
 public:
  // IDs that IsNodeProtected reports as protected; tests fill it after adding the entries and
  // before calling DeleteAll.
  std::set<int> Protected;

 protected:
  // The model asks this when deleting; a node survives when its ID is in Protected.
  bool IsNodeProtected(TBaseModelTreeNode* Node) override { return Protected.count(Node->GetID()) != 0; }
};

// Returns the message of a database engine error or of a framework Exception, whichever Call
// throws, so one string comparison covers both; a call that returns normally yields "no failure",
// and any other exception type passes through.
std::string MessageOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const db::EDBEngineError& E) {
    return E.Message().toStdString();
  } catch (const Exception& E) {
    return E.GetMessage().toStdString();
  }
  return "no failure";
}

TEST_F(TreeModelTest, RowsInAnyOrderBuildTheTreeAndPublishOneBatch) {
  // Children before their parents; 4 and 7 name parents that never come.
  InsertRow(1, 3);
  InsertRow(2, -1);
  InsertRow(3, 2);
  InsertRow(4, 50);
  InsertRow(5, -1);
  InsertRow(6, 3);
  InsertRow(7, 51);
  InsertRow(8, 50);
  auto Model = CreateModel<TLogTreeModel>();
  TRecorder Recorder;
  // The listener is attached before the load, so it sees the load's before and after events.
  Model->AddListener(&Recorder);
  Model->LoadFromDatabase("System Database", "Default");
  EXPECT_EQ(Shape(Model->GetRoot()), "-1(2(3(1 6)) 5 4 8 7)");
  EXPECT_EQ(Recorder.Events, (std::vector<std::string>{"before load System Database/Default", "after load System Database"}));
  // Loading only queues the nodes; nothing is published until a tick.
  EXPECT_TRUE(Recorder.Batches.empty());
  Model->OnTimer();
  // The second tick finds nothing pending and publishes no batch, so exactly one batch is
  // expected.
  Model->OnTimer();
  ASSERT_EQ(Recorder.Batches.size(), 1u);
  EXPECT_EQ(Recorder.Batches[0].Added, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(Recorder.Batches[0].Deleted.empty());
  // The count is 8 for 8 rows: the root is not counted, and FindNodeByID cannot find it by its -1
  // ID.
  EXPECT_EQ(Model->GetSnapshotNodeCount(), 8);
  EXPECT_EQ(Model->FindNodeByID(-1), nullptr);
  EXPECT_EQ(Model->FindNodeByID(6)->GetParentID(), 3);
  // Detached before Model and Recorder leave scope.
  Model->RemoveListener(&Recorder);
}

// Rows 1 and 2 name each other and 3 names itself. The expected shape breaks each loop at the
// root: 2 goes to the top with 1 under it, and 3 sits at the top alone.
TEST_F(TreeModelTest, RowsThatNameEachOtherAsParentsEndUnderTheRoot) {
  InsertRow(1, 2);
  InsertRow(2, 1);
  InsertRow(3, 3);
  auto Model = LoadedModel();
  EXPECT_EQ(Shape(Model->GetRoot()), "-1(2(1) 3)");
}

// Row 1 is published by the first tick; entry 2 is then added and the table reloaded before the
// next tick.
TEST_F(TreeModelTest, ReloadWithinOneTickPublishesOnlyTheNewNodesAndTheDeletionOfPublishedOnes) {
  InsertRow(1, -1);
  auto Model = LoadedModel();
  TRecorder Recorder;
  Model->AddListener(&Recorder);
  Model->OnTimer();
  Model->AddEntry(-1, "fresh", 45000, "m", 0);  // id 2, never published
  InsertRow(3, -1);
  Model->LoadFromDatabase("System Database", "Default");
  Model->OnTimer();
  ASSERT_EQ(Recorder.Batches.size(), 2u);
  // After the reload all three nodes count as new, so all are listed as added.
  EXPECT_EQ(Recorder.Batches[1].Added, (std::vector<int>{1, 2, 3}));
  // Only node 1 had been published, so only its deletion is reported; the unpublished node 2
  // leaves no trace.
  EXPECT_EQ(Recorder.Batches[1].Deleted, (std::vector<int>{1}));
  EXPECT_EQ(Recorder.Events.back(), "after load System Database");
  Model->RemoveListener(&Recorder);
}

TEST_F(TreeModelTest, ChangesFromAWorkerReachListenersAsOneBatchOnTheMainThread) {
  auto Model = LoadedModel();
  TRecorder Recorder;
  Model->AddListener(&Recorder);
  Model->OnTimer();  // the load's (empty) batch
  // Cleared so that index 0 is the worker's batch.
  Recorder.Batches.clear();
  std::string Failure;
  // OnExecuter runs the lambda on a worker; an exception there is kept as text so the main thread
  // can check it.
  OnExecuter([&] {
    try {
      TLogModelNode* A = Model->AddEntry(-1, "a", 45000, "m", 0);
      TLogModelNode* B = Model->AddEntry(A->GetID(), "b", 45000, "m", 1);
      Model->AddEntry(-1, "c", 45000, "m", 2);
      A->SetName("renamed");
      B->SetMessage("changed");
      // A, B and C are all still unpublished here. B is added and deleted inside the same pending
      // window, so it never reaches a batch, and the renames of A and B are not reported as
      // updates.
      Model->DeleteNodes({B});
      Model->OnTimer();
      // The two ticks on the worker give one batch, and the recorder sees it delivered on the main
      // thread.
      Model->OnTimer();
    } catch (const std::exception& E) {
      Failure = E.what();
    }
  });
  EXPECT_EQ(Failure, "");
  ASSERT_EQ(Recorder.Batches.size(), 1u);
  EXPECT_TRUE(Recorder.Batches[0].OnMainThread);
  EXPECT_EQ(Recorder.Batches[0].Added, (std::vector<int>{1, 3}));
  EXPECT_TRUE(Recorder.Batches[0].Updated.empty());
  EXPECT_TRUE(Recorder.Batches[0].Deleted.empty());
  // The table already holds the rename of 1, and B's row (id 2) is gone.
  EXPECT_EQ(Rows("SELECT id, operation FROM application_log ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"1", "renamed"}, {"3", "c"}}));

  // Published nodes changed later are listed as updated, then as deleted.
  Model->FindNodeByID(1)->SetName("again");
  Model->OnTimer();
  Model->DeleteNodes({Model->FindNodeByID(3)});
  Model->OnTimer();
  ASSERT_EQ(Recorder.Batches.size(), 3u);
  EXPECT_EQ(Recorder.Batches[1].Updated, std::vector<int>{1});
  EXPECT_EQ(Recorder.Batches[2].Deleted, std::vector<int>{3});
  Model->RemoveListener(&Recorder);
}

TEST_F(TreeModelTest, TheRefreshTimerPublishes) {
  auto Model = LoadedModel();
  TRecorder Recorder;
  Model->AddListener(&Recorder);
  Model->AddEntry(-1, "a", 45000, "m", 0);
  TUITimer Timer(10);
  // A 10 ms timer drives OnTimer through the event loop instead of the test calling it.
  Timer.AddListener(Model.get());
  // A 10 second limit, so a timer that never fires fails the test instead of hanging it.
  QDeadlineTimer Patience(10000);
  while (Recorder.Batches.empty() && !Patience.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // The timer is detached before the checks so that it cannot publish again during them.
  Timer.RemoveListener(Model.get());
  ASSERT_EQ(Recorder.Batches.size(), 1u);
  EXPECT_EQ(Recorder.Batches[0].Added, std::vector<int>{1});
  EXPECT_TRUE(Recorder.Batches[0].OnMainThread);
  Model->RemoveListener(&Recorder);
}

TEST_F(TreeModelTest, DeletingASubtreeRemovesItsRowsBottomUp) {
  // The trigger logs each deleted id, so the test can see the order in which rows were removed.
  Exec("CREATE TABLE deleted_order (id INTEGER)");
  Exec("CREATE TRIGGER record_delete AFTER DELETE ON application_log BEGIN INSERT INTO deleted_order VALUES (OLD.id); END");
  auto Model = LoadedModel();
  TRecorder Recorder;
  Model->AddListener(&Recorder);
  TLogModelNode* Top = Model->AddEntry(-1, "top", 45000, "m", 0);
  TLogModelNode* Child = Model->AddEntry(Top->GetID(), "child", 45000, "m", 0);
  Model->AddEntry(Child->GetID(), "grandchild", 45000, "m", 0);
  Model->AddEntry(-1, "other", 45000, "m", 0);
  // Publishes the four entries, so their deletion later shows up in a batch.
  Model->OnTimer();
  Model->DeleteNodes({Top});
  // The grandchild row is deleted first and the top row last.
  EXPECT_EQ(Rows("SELECT group_concat(id, ' ') FROM deleted_order")[0][0], "3 2 1");
  EXPECT_EQ(Table(), "4:-1");
  EXPECT_EQ(Shape(Model->GetRoot()), "-1(4)");
  Model->OnTimer();
  ASSERT_EQ(Recorder.Batches.size(), 2u);
  // The batch lists the deletions in the same bottom-up order as the rows.
  EXPECT_EQ(Recorder.Batches[1].Deleted, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(Model->FindNodeByID(-1), nullptr);
  Model->RemoveListener(&Recorder);
}

TEST_F(TreeModelTest, DeleteAllKeepsProtectedNodesWithTheirAncestors) {
  auto Model = LoadedModel<TProtectingModel>();
  // 1 protected at the top with child 2; 3 > 4 > 5 with 5 protected; 6 > 7.
  Model->AddEntry(-1, "kept", 45000, "m", 0);
  Model->AddEntry(1, "m", 45000, "m", 0);
  Model->AddEntry(-1, "m", 45000, "m", 0);
  Model->AddEntry(3, "m", 45000, "m", 0);
  Model->AddEntry(4, "kept", 45000, "m", 0);
  Model->AddEntry(-1, "m", 45000, "m", 0);
  Model->AddEntry(6, "m", 45000, "m", 0);
  // DeleteAll removes 2 (under protected 1) and the whole 6 > 7 branch. Protected 5 keeps its
  // ancestors 4 and 3, which leaves 4 nodes.
  Model->Protected = {1, 5};
  Model->DeleteAll();
  EXPECT_EQ(Shape(Model->GetRoot()), "-1(1 3(4(5)))");
  EXPECT_EQ(Table(), "1:-1 3:-1 4:3 5:4");
  EXPECT_EQ(Model->GetNodeCount(), 4);
}

TEST_F(TreeModelTest, FailedInsertRaisesLeavesNoEntryAndPublishesNothing) {
  // Refuses only rows whose operation is 'fail', so the other entries are stored.
  Exec("CREATE TRIGGER refuse BEFORE INSERT ON application_log WHEN NEW.operation = 'fail' "
       "BEGIN SELECT RAISE(ABORT, 'insert refused'); END");
  auto Model = LoadedModel();
  TRecorder Recorder;
  Model->AddListener(&Recorder);
  TLogModelNode* Kept = Model->AddEntry(-1, "kept", 45000, "m", 0);
  // Publishes the kept entry, so the batch count starts at 1.
  Model->OnTimer();

  EXPECT_EQ(MessageOf([&] { Model->AddEntry(-1, "fail", 45000, "m", 0); }), "insert refused");
  // Two entries in one call: the first is not stored either.
  auto* First = new TLogModelNode(Model.get(), Kept, 100, "fine", 0, "m", 45000);
  auto* Second = new TLogModelNode(Model.get(), Kept, 101, "fail", 0, "m", 45000);
  // The batch fails as a whole: First (id 100) is in neither the table nor the tree.
  EXPECT_EQ(MessageOf([&] { Model->AddNodes({First, Second}); }), "insert refused");

  EXPECT_EQ(Table(), "1:-1");
  EXPECT_EQ(Shape(Model->GetRoot()), "-1(1)");
  EXPECT_EQ(Model->GetNodeCount(), 1);
  EXPECT_EQ(Model->FindNodeByID(100), nullptr);
  Model->OnTimer();
  // The failures left nothing pending, so this tick publishes no batch.
  EXPECT_EQ(Recorder.Batches.size(), 1u);

  // The model goes on working.
  Model->AddEntry(1, "later", 45000, "m", 0);
  Model->OnTimer();
  ASSERT_EQ(Recorder.Batches.size(), 2u);
  EXPECT_EQ(Recorder.Batches[1].Added.size(), 1u);
  Model->RemoveListener(&Recorder);
}

TEST_F(TreeModelTest, FailedDeleteLeavesTheSubtreeInPlace) {
  auto Model = LoadedModel();
  TRecorder Recorder;
  Model->AddListener(&Recorder);
  Model->AddEntry(-1, "before", 45000, "m", 0);   // 1
  Model->AddEntry(-1, "top", 45000, "m", 0);      // 2
  Model->AddEntry(-1, "after", 45000, "m", 0);    // 3
  Model->AddEntry(2, "child", 45000, "m", 0);     // 4
  Model->AddEntry(4, "grandchild", 45000, "m", 0);  // 5
  Model->AddEntry(2, "second", 45000, "m", 0);    // 6
  Model->OnTimer();
  Model->FindNodeByID(6)->SetName("changed");  // listed as updated before the failure
  // The top entry goes last, after its descendants' rows were deleted.
  Exec("CREATE TRIGGER refuse BEFORE DELETE ON application_log WHEN OLD.id = 2 "
       "BEGIN SELECT RAISE(ABORT, 'delete refused'); END");
  const std::string Before = Shape(Model->GetRoot());
  // Descendants 5, 4 and 6 are deleted before 2 is refused, and all of it is undone. The shape,
  // the table, the count and the node order (index 3 still holds ID 4) match the state before the
  // call.
  EXPECT_EQ(MessageOf([&] { Model->DeleteNodes({Model->FindNodeByID(2)}); }), "delete refused");
  EXPECT_EQ(Shape(Model->GetRoot()), Before);
  EXPECT_EQ(Table(), "1:-1 2:-1 3:-1 4:2 5:4 6:2");
  EXPECT_EQ(Model->GetNodeCount(), 6);
  EXPECT_EQ(Model->GetNode(3)->GetID(), 4);
  Model->OnTimer();
  ASSERT_EQ(Recorder.Batches.size(), 2u);
  // The rename made before the failed delete is still published; no deletion is.
  EXPECT_EQ(Recorder.Batches[1].Updated, std::vector<int>{6});
  EXPECT_TRUE(Recorder.Batches[1].Deleted.empty());

  Exec("DROP TRIGGER refuse");
  Model->DeleteNodes({Model->FindNodeByID(2)});
  Model->OnTimer();
  // Once the trigger is dropped, the retry deletes the grandchild, the child, the second child and
  // then the top.
  EXPECT_EQ(Recorder.Batches.back().Deleted, (std::vector<int>{5, 4, 6, 2}));
  EXPECT_EQ(Table(), "1:-1 3:-1");
  Model->RemoveListener(&Recorder);
}

TEST_F(TreeModelTest, FailedSettersLeaveTheNodeAsItWas) {
  auto Model = LoadedModel();
  TRecorder Recorder;
  Model->AddListener(&Recorder);
  TLogModelNode* A = Model->AddEntry(-1, "a", 45000, "m", 0);
  Model->AddEntry(1, "x", 45000, "m", 0);
  TLogModelNode* Moved = Model->AddEntry(1, "moved", 45000, "m", 0);
  Model->AddEntry(1, "y", 45000, "m", 0);
  TLogModelNode* B = Model->AddEntry(-1, "b", 45000, "m", 0);
  Model->OnTimer();
  // Refuses every update, so every setter below fails.
  Exec("CREATE TRIGGER refuse BEFORE UPDATE ON application_log BEGIN SELECT RAISE(ABORT, 'update refused'); END");

  // A refused move leaves Moved at index 1 under A, and B gains no child.
  EXPECT_EQ(MessageOf([&] { Moved->SetParent(B); }), "update refused");
  EXPECT_EQ(Moved->GetParent(), A);
  EXPECT_EQ(A->IndexOf(Moved), 1);
  EXPECT_FALSE(B->HasChildren());
  EXPECT_EQ(MessageOf([&] { Moved->SetName("renamed"); }), "update refused");
  EXPECT_EQ(Moved->GetName(), "moved");
  EXPECT_EQ(MessageOf([&] { Moved->SetMessageType(2); }), "update refused");
  EXPECT_EQ(Moved->GetMessageType(), 0);
  EXPECT_EQ(Table(), "1:-1 2:1 3:1 4:1 5:-1");
  Model->OnTimer();
  // The failed setters queued nothing, so the count stays at the first batch.
  EXPECT_EQ(Recorder.Batches.size(), 1u);

  Exec("DROP TRIGGER refuse");
  // SetParent returns true when it moves the node and false when the node already sits under B;
  // the table shows row 3 under row 5.
  EXPECT_TRUE(Moved->SetParent(B));
  EXPECT_FALSE(Moved->SetParent(B));
  EXPECT_EQ(Table(), "1:-1 2:1 3:5 4:1 5:-1");
  Model->RemoveListener(&Recorder);
}

TEST_F(TreeModelTest, WritesOnAnUnloadedModelAreRefused) {
  // Created but never loaded.
  auto Model = CreateModel<TLogTreeModel>();
  // Building the node with the root as parent does not attach it; the root stays childless.
  auto* Node = new TLogModelNode(Model.get(), static_cast<TLogModelNode*>(Model->GetRoot()), 7, "op", 0, "m", 45000);
  EXPECT_EQ(MessageOf([&] { Model->AddNode(Node); }), "Tree model isn't loaded.");
  EXPECT_FALSE(Model->GetRoot()->HasChildren());
  // Writes are refused even with empty lists.
  EXPECT_EQ(MessageOf([&] { Model->UpdateNodes({}); }), "Tree model isn't loaded.");
  EXPECT_EQ(MessageOf([&] { Model->DeleteNodes({}); }), "Tree model isn't loaded.");
}

// The notification lock with a time limit: the holder takes it again at once,
// another thread gives up after its limit while it is held and gets it once
// it is free; the data lock held by one thread keeps another's write waiting.
TEST_F(TreeModelTest, TimedNotificationLockWaitsForItsHolder) {
  auto Model = LoadedModel();
  // The main thread takes the lock, then takes it again at once with a zero limit.
  Model->LockNotification();
  ASSERT_TRUE(Model->TryLockNotification(0));
  // Releases one of the two holds; the lock is still held.
  Model->UnlockNotification();
  struct TTry {
    bool Got;
    qint64 Waited;
  };
  // Tries from another thread and joins before returning, so Result is complete when it is read.
  auto TryFromOtherThread = [&](DWORD Timeout) {
    TTry Result{};
    std::thread Other([&] {
      QElapsedTimer Clock;
      Clock.start();
      Result.Got = Model->TryLockNotification(Timeout);
      Result.Waited = Clock.elapsed();
      if (Result.Got) Model->UnlockNotification();
    });
    Other.join();
    return Result;
  };
  // While the main thread holds the lock, the attempt fails with both limits and lasts at least
  // the limit.
  for (DWORD Timeout : {DWORD(0), DWORD(60)}) {
    const TTry Held = TryFromOtherThread(Timeout);
    EXPECT_FALSE(Held.Got) << Timeout;
    EXPECT_GE(Held.Waited, static_cast<qint64>(Timeout)) << Timeout;
  }
  // Releases the last hold, so the next attempt succeeds.
  Model->UnlockNotification();
  const TTry Free = TryFromOtherThread(60);
  EXPECT_TRUE(Free.Got);

  // With the data lock held, the writer blocks inside AddEntry; 50 ms gives it time to reach the
  // lock before the check.
  Model->Lock();
  std::atomic<bool> Written{false};
  std::thread Writer([&] {
    Model->AddEntry(-1, "w", 45000, "m", 0);
    Written = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(Written.load());
  Model->Unlock();
  Writer.join();
  EXPECT_TRUE(Written.load());
}

TEST_F(TreeModelTest, ListenersAreDetachedWhenTheModelGoes) {
  TRecorder Recorder;
  {
    // The model is destroyed at the end of this block with the listener still attached.
    auto Model = LoadedModel();
    Model->AddListener(&Recorder);
    Model->AddEntry(-1, "a", 45000, "m", 0);
  }
  // Destruction reports an unload and then detaches the listener.
  EXPECT_EQ(Recorder.Events, (std::vector<std::string>{"before unload", "after unload", "detach"}));
  // The entry was never ticked, so no batch reaches the listener.
  EXPECT_TRUE(Recorder.Batches.empty());
}

// A thread of its own without a context writes on a connection of its own,
// registered for the time of the write only.
TEST_F(TreeModelTest, ThreadWithoutContextIsRegisteredForItsWriteOnly) {
  auto Model = LoadedModel();
  bool ContextAfter = true;
  std::string Failure;
  std::thread Writer([&] {
    try {
      Model->AddEntry(-1, "from a plain thread", 45000, "m", 0);
      // After the write, the thread has no context left.
      ContextAfter = TThreadsManager::Instance()->GetCurrentContext() != nullptr;
    } catch (const std::exception& E) {
      Failure = E.what();
    }
  });
  Writer.join();
  EXPECT_EQ(Failure, "");
  EXPECT_FALSE(ContextAfter);
  EXPECT_EQ(Table(), "1:-1");
  // Its database context left the manager's listeners with it.
  DatabaseManager()->NotifySystemDBOpened();
}

TEST_F(TreeModelTest, AThreadsConnectionsLiveUntilItsLastUnregistration) {
  TThreadsManager* Threads = TThreadsManager::Instance();
  std::string Failure;
  QString First, Second, Session;
  std::thread Worker([&] {
    try {
      // Registered twice, so one unregistration keeps the thread's context and connection.
      Threads->RegisterThread();
      Threads->RegisterThread();
      First = Threads->GetDatabase(false).Connection().connectionName();
      // A thread registered without a session gets a generated session name starting with
      // "AutoSession".
      Session = TAbstractRunnable::GetSessionName(false);
      Threads->UnregisterThread();
      // The connection name is unchanged after the first unregistration.
      Second = Threads->GetDatabase(false).Connection().connectionName();
      Threads->UnregisterThread();
      EXPECT_EQ(Threads->GetCurrentContext(), nullptr);
      // After the last unregistration there is no context, and asking for a database throws.
      EXPECT_THROW(Threads->GetDatabase(false), Exception);
    } catch (const std::exception& E) {
      Failure = E.what();
    }
  });
  Worker.join();
  EXPECT_EQ(Failure, "");
  EXPECT_EQ(First, Second);
  EXPECT_TRUE(Session.startsWith("AutoSession"));
  DatabaseManager()->NotifySystemDBClosed();
}

// The (database, session) pair of a thread's context names that thread's
// connection, on the folder the database manager opened.
TEST_F(TreeModelTest, LoadsThroughTheThreadsOwnDatabasePair) {
  InsertRow(1, -1);
  InsertRow(2, 1);
  auto Model = CreateModel<TLogTreeModel>();
  // Takes the database and session names from the calling thread's context.
  Model->LoadFromDatabase(TAbstractRunnable::GetDatabaseName(false), TAbstractRunnable::GetSessionName(false));
  EXPECT_EQ(TAbstractRunnable::GetDatabaseName(false), "System Database");
  EXPECT_EQ(Shape(Model->GetRoot()), "-1(1(2))");
}

}  // namespace
