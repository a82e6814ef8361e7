// What the console's logs hold of the server's work and of its stop:
// Dusklane.exe on ADMIN against Tarnhub.exe as ADMIN's service, driven
// through the automation channel.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QDateTime>
#include <QJsonObject>

#include <string>

#include "DusklaneClient.h"
#include "DusklaneProgram.h"
#include "FakeClientProcess.h"

using namespace e2e;

namespace {

class ServerLogRoad : public e2e::TDusklaneProgram<kNetwork> {
 protected:
  // A one-time Shutdown task of no machines (an hour ahead unless told), made by a fake
  // client; its start. The server tells connected consoles of no task another client
  // creates: a console fills its calendar when the data database opens, so
  // the task is made before the console starts.
  QDateTime CreateTask(const std::string& Caption, int SecondsAhead = 3600) {
    fakeclient::TFakeClientProcess fake(FAKE_CLIENT, automation.path() / "fake.out");
    EXPECT_TRUE(fake.Started());
    const QDateTime start = QDateTime::currentDateTime().addSecs(SecondsAhead);
    const double ole = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).secsTo(start) / 86400.0;
    fake.Send("connect\ntask t caption=\"" + Caption + "\" type=0 index=-1 start=" + std::to_string(ole) +
              " ActionType=0 SessionID=new\ncall GetScheduleManager CreateEvent $t\n");
    EXPECT_TRUE(fake.WaitFor("reply CreateEvent")) << fake.Output();
    return start;
  }
};

// A normal stop of the server closes the connection: the console asks to
// reconnect and logs no error of a call that found the connection closed.
TEST_F(ServerLogRoad, ANormalServerStopLogsNoServerError) {
  ASSERT_TRUE(Service("start"));
  const QDateTime start = CreateTask("Evening shutdown");
  auto client = Start();
  ASSERT_TRUE(client->WaitServerState(2) && client->WaitCacheOpen()) << Json(client->State());
  // The task selected: its machine queue is shown, and goes with the
  // connection.
  const std::string calendar = "ShutdownMainForm5:Scheduler";
  ASSERT_TRUE(client->ShowDay(calendar, start.date())) << Json(client->State());
  ASSERT_TRUE(Eventually([&] { return client->Send("select " + calendar + " \"Evening shutdown\"") == "ok"; }))
      << Json(client->State());
  ASSERT_TRUE(client->Wait("widget:ShutdownMainForm5:grMachineQueue", {"visible=true"})) << Json(client->State());
  ASSERT_TRUE(Service("stop"));
  ASSERT_TRUE(client->Wait("box", {"title=Connection Lost"})) << Json(client->State());
  ASSERT_EQ(client->Send("answer No"), "ok");
  ASSERT_TRUE(client->Wait("box", {}, nullptr, true)) << Json(client->State());
  ASSERT_TRUE(client->WaitServerState(0));
  // The client's own log, in the window's log pane.
  ASSERT_EQ(client->Send("select ShutdownMainForm5:cbAppLogSource Client"), "ok");
  QJsonObject log;
  ASSERT_TRUE(client->Wait("widget:ShutdownMainForm5:tvLog", {}, &log)) << Json(client->State());
  for (const QJsonValue& row : log[QStringLiteral("rows")].toArray()) {
    const QString text = row[QStringLiteral("cells")].toArray().at(0).toString() + QLatin1Char(' ') +
                         row[QStringLiteral("cells")].toArray().at(1).toString();
    EXPECT_FALSE(text.contains(QStringLiteral("Load Machine Queue")) || text.contains(QStringLiteral("Server Error")))
        << text.toStdString();
  }
}

// A scheduled run writes its outcome to the task results, not to the
// server's log; what the log gets of it is a run that cannot be made: a task
// whose machine queue is empty leaves one warning under its name.
TEST_F(ServerLogRoad, AScheduledRunOfAnEmptyQueueLeavesItsWarningInTheServersLog) {
  ASSERT_TRUE(Service("start"));
  CreateTask("Nobody to shut down", 5);
  auto client = Start();
  ASSERT_TRUE(client->WaitServerState(2) && client->WaitCacheOpen()) << Json(client->State());
  // The Server source is the log pane's first.
  QJsonArray rows;
  ASSERT_TRUE(Eventually(
      [&] {
        QJsonObject log;
        client->Wait("widget:ShutdownMainForm5:tvLog", {}, &log);
        rows = log[QStringLiteral("rows")].toArray();
        for (const QJsonValue& row : rows)
          if (row[QStringLiteral("cells")].toArray().at(0).toString() == QLatin1String("Nobody to shut down"))
            return true;
        return false;
      },
      std::chrono::seconds(60)))
      << Json(client->State());
  int entries = 0;
  for (const QJsonValue& row : rows) {
    const QJsonArray cells = row[QStringLiteral("cells")].toArray();
    if (cells.at(0).toString() != QLatin1String("Nobody to shut down")) continue;
    ++entries;
    EXPECT_EQ(cells.at(1).toString(), QStringLiteral("The task cannot be executed because its machine queue is empty."));
  }
  EXPECT_EQ(entries, 1) << Json(QJsonObject{{QStringLiteral("rows"), rows}});
}

}  // namespace
