// A program with a threads manager, a database manager and an open system
// database, for the tree-model tests.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../platform/db/SqliteFile.h"
#include "SystemDatabaseSupport.h"
#include "TLogTreeModel_Unit.h"
#include "TTestRunnableExecuter.h"
#include "TThreadsManager_Unit.h"
#include "TestFolders.h"

namespace test {

// The IDs of Nodes, in their order.
inline std::vector<int> Ids(const TModelNodes& Nodes) {
  std::vector<int> Result;
  for (TBaseModelTreeNode* Node : Nodes) Result.push_back(Node->GetID());
  return Result;
}

// The tree below Node as "id(child child(...))".
inline std::string Shape(const TBaseTreeNode* Node) {
  // The cast assumes every node in the tree is a TBaseModelTreeNode. For example, node 1 with
  // children 2 and 3, where 3 has child 4, gives "1(2 3(4))".
  std::string Text = std::to_string(static_cast<const TBaseModelTreeNode*>(Node)->GetID());
  if (!Node->HasChildren()) return Text;
  Text += "(";
  for (int i = 0; i < Node->GetChildCount(); ++i) Text += (i ? " " : "") + Shape(Node->GetChild(i));
  return Text + ")";
}

// Every batch a model publishes.
class TRecorder : public IModelChangeListener {
 public:
  struct TBatch {
    std::vector<int> Added, Updated, Deleted;
    // Records whether DataChanged ran on the main thread, so tests can check where the model
    // publishes its batches.
    bool OnMainThread;
  };
  std::vector<TBatch> Batches;
  // The lifecycle calls in the order they arrive, as short strings such as "before load
  // Name/Session".
  std::vector<std::string> Events;

  void DataChanged(const TModelNodes& Added, const TModelNodes& Updated, const TModelNodes& Deleted) override {
    Batches.push_back({Ids(Added), Ids(Updated), Ids(Deleted), IsMainThread()});
  }
  void Detach() override { Events.push_back("detach"); }
  void BeforeLoad(const QString& Name, const QString& Session) override {
    Events.push_back("before load " + Name.toStdString() + "/" + Session.toStdString());
  }
  void AfterLoad(const QString& Name, const QString&) override { Events.push_back("after load " + Name.toStdString()); }
  void BeforeUnload() override { Events.push_back("before unload"); }
  void AfterUnload() override { Events.push_back("after unload"); }
};

// A runnable that runs a function on an executer thread.
class TJob : public TAbstractRunnable {
 public:
  explicit TJob(std::function<void()> Body) : FBody(std::move(Body)) {}
  void BeforeExecute() override {}
  void Execute() override { FBody(); }
  void AfterExecute() override {}

 private:
  std::function<void()> FBody;
};

class TreeModelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The static locals outlive every test because QCoreApplication keeps the argc and argv it is
    // given. The application is built once per process.
    static int Argc = 1;
    static char Name[] = "tree_model_test";
    static char* Argv[] = {Name, nullptr};
    static QCoreApplication App(Argc, Argv);
    RegisterRunnableExecuterClass<TTestRunnableExecuter>();
  }
  void SetUp() override {
    TThreadsManager::CreateThreadsManager();
    // The factory must be set before CreateDatabaseManager so that the manager created is a
    // TTestDatabaseManager.
    SetDatabaseManagerClass([] { return std::make_unique<TTestDatabaseManager>(); });
    CreateDatabaseManager();
    DatabaseManager()->GetSystemDatabase()->Open("System Database", Folder(), false);
    // The system database is opened first and only then reported as open.
    DatabaseManager()->NotifySystemDBOpened();
  }
  void TearDown() override {
    TThreadsManager::FreeThreadsManager();
    FreeDatabaseManager();
  }

  QString Folder() const { return QString::fromStdString((Root / "sys").string()); }
  // Rows and Exec open DBInfo.db directly each time, outside the database manager, so tests can
  // check and change the rows the model reads.
  std::vector<std::vector<std::string>> Rows(const std::string& SQL) { return SqliteFile(Root / "sys" / "DBInfo.db").Rows(SQL); }
  void Exec(const std::string& SQL) { SqliteFile(Root / "sys" / "DBInfo.db").Exec(SQL); }
  // "id:parent" of every row, in id order.
  std::string Table() {
    std::string Text;
    for (auto& Row : Rows("SELECT id, parent_id FROM application_log ORDER BY id"))
      Text += (Text.empty() ? "" : " ") + Row[0] + ":" + Row[1];
    return Text;
  }
  void InsertRow(int Id, int Parent, const std::string& Date = "2024-05-01T10:00:00.000") {
    // Values go in column order: id, parent, 0, 'op', 'message', then the date.
    Exec("INSERT INTO application_log VALUES (" + std::to_string(Id) + ", " + std::to_string(Parent) +
         ", 0, 'op', 'message', '" + Date + "')");
  }
  template <typename T = TLogTreeModel>
  std::unique_ptr<T> LoadedModel() {
    // Returns the model already loaded from "System Database" for session "Default".
    auto Model = CreateModel<T>();
    Model->LoadFromDatabase("System Database", "Default");
    return Model;
  }
  // Runs Body on an executer thread while this thread serves its calls.
  void OnExecuter(std::function<void()> Body) {
    TJob Job(std::move(Body));
    // Job lives on this stack, so this method returns only after the executer count reaches zero.
    // Events are processed in slices of at most 10 ms so that the calls the job posts to this
    // thread are served.
    TThreadsManager::Instance()->Execute(&Job, false);
    while (TThreadsManager::Instance()->GetExecuterCount() > 0)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  // Temporary root folder. The system database lives in its "sys" subfolder.
  TempFolder Root{"dusklane-tree"};
};

}  // namespace test
