// The inventory of a server run with its application, preferences and log,
// for the commands that change the network trees.
#pragma once

#include "ActionsTestSupport.h"
#include "InventoryFixture.h"

namespace tree_test {

class TreeTest : public inventory_test::InventoryTest {
 protected:
  void SetUp() override {
    test::TRecordingLog::Take();
    RegisterLogManagerClass<test::TRecordingLog>();
    RegisterRunnableExecuterClass<TTestRunnableExecuter>();
    CreateApplication<test::TTestServerApplication>()->Initialize();
    Prefs = TPreferencesManager::CreateInstance();
    SetMACRetrieval(false);
    InventoryTest::SetUp();
  }
  void TearDown() override {
    InventoryTest::TearDown();
    TPreferencesManager::DestroyInstance();
    FreeApplication();
  }

  void SetMACRetrieval(bool On) {
    TBasePreferenceGroup* Group = Prefs->GetGroup(QStringLiteral("MAC Retrieving Methods"));
    for (int i = 0; i < Group->GetParameterCount(); ++i) Group->GetParameterByIndex(i)->SetAsBoolean(On);
  }

  // Runs the command in this thread; its result code and message.
  std::pair<TCmdResultCode, std::string> Run(TAbstractCommand* Command) {
    Command->Execute();
    std::pair<TCmdResultCode, std::string> Outcome{Command->Result.Code, Command->Result.Message.toStdString()};
    delete Command;
    return Outcome;
  }

  // The machines under the group, by name, in id order.
  std::vector<std::string> MachinesOf(const QString& GroupName) {
    std::vector<std::string> Names;
    for (const auto& Row :
         Rows(QStringLiteral("SELECT m.name FROM network_entries m JOIN network_entries g ON m.parent_id=g.id "
                             "WHERE g.name='%1' AND m.type=3 ORDER BY m.id")
                  .arg(GroupName)))
      Names.push_back(Row[0]);
    return Names;
  }

  TPreferencesManager* Prefs = nullptr;
};

}  // namespace tree_test
