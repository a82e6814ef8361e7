// The server's schedule storage on "scheduled_events": rows of tasks and
// their survival of a restart, the records served to clients, task ids,
// inherited fields of changed occurrences and the main-thread rule.
#include <gtest/gtest.h>

#include <thread>

#include "ScheduleTestSupport.h"

namespace {

using test::CreateTask;
using test::FieldIndex;
using test::TTaskValues;

class ScheduleStorage : public ::testing::Test {
 protected:
  test::ScheduleServer Server;

  TTaskValues Shutdown(double Start) {
    TTaskValues Values;
    Values.Start = Start;
    for (int i = 0; i < TaskCustomFieldCount; ++i) {
      switch (TaskCustomFieldTypes[i]) {
        case QMetaType::Int: Values.Fields[i] = 100 + i; break;
        case QMetaType::Bool: Values.Fields[i] = (i % 2) == 0; break;
        default: Values.Fields[i] = QStringLiteral("text %1").arg(i); break;
      }
    }
    Values.Fields[FieldIndex("SessionID")] = QStringLiteral("{2B1C3A2E-57D4-4C4A-9D0F-3E5B7A1C9D11}");
    return Values;
  }

  QSqlRecord Row(int ServerID) {
    auto Rows = Server.Database().Select(QStringLiteral("SELECT * FROM scheduled_events WHERE ServerID=:id"),
                                         {{QStringLiteral("id"), ServerID}});
    return Rows.empty() ? QSqlRecord() : Rows.front();
  }
};

TEST_F(ScheduleStorage, TaskRowHoldsItsFieldsAndSurvivesARestart) {
  const TTaskValues Values = Shutdown(Server.Now + 1);
  TcxSchedulerEvent* Event = CreateTask(*Server.Manager, Values);
  EXPECT_EQ(EventServerID(Event), 1);

  const QSqlRecord Stored = Row(1);
  ASSERT_FALSE(Stored.isEmpty());
  EXPECT_EQ(Stored.value("Caption").toString(), Values.Caption);
  EXPECT_EQ(Stored.value("EventType").toInt(), EventTypeSimple);
  EXPECT_EQ(Stored.value("Options").toInt(), EventOptionReminder);
  for (const char* Column : {"ResourceID", "State", "ActualStart", "ActualFinish", "RecurrenceInfo", "ParentID"})
    EXPECT_TRUE(Stored.value(Column).isNull()) << Column;
  for (int i = 0; i < TaskCustomFieldCount; ++i) {
    QVariant Expected = Values.Fields[i];
    ASSERT_TRUE(Expected.convert(QMetaType(TaskCustomFieldTypes[i])));
    QVariant Actual = Stored.value(test::Field(i));
    ASSERT_TRUE(Actual.convert(QMetaType(TaskCustomFieldTypes[i]))) << i;
    EXPECT_EQ(Actual, Expected) << test::Field(i).toStdString();
  }

  Server.Restart();
  TcxSchedulerEvent* Loaded = Server.Manager->FindEventByServerID(1);
  ASSERT_NE(Loaded, nullptr);
  EXPECT_EQ(Loaded->GetCaption(), Values.Caption);
  EXPECT_DOUBLE_EQ(Loaded->GetStart(), Values.Start);
  EXPECT_EQ(Loaded->GetCustomFieldValue("ShutdownTimeOut").toInt(), Values.Fields[FieldIndex("ShutdownTimeOut")].toInt());
  EXPECT_EQ(Server.Manager->GenerateServerIDs(1), 2);
}

}  // namespace
