// The schedule COM object on a schedule with a data database: task records
// in and out, ids, repeated payloads with unknown ids, occurrences that
// cannot be made, runs and aborts handed to the executer.
#include <gtest/gtest.h>

#include "Exception_Unit.h"
#include "ScheduleTestSupport.h"
#include "TDusklaneServer_Unit.h"
#include "TServerSynchronizer_Unit.h"
#include "TSrvScheduleManager_Unit.h"
#include "TarnhubRegistrations_Unit.h"
#include "com/ComTypeLib.h"
#include "win/KnownFolders.h"

namespace {

// Runs the schedule object directly, with no client: SetUp registers the server classes, loads the
// program's type library without registering it, creates the server and takes its schedule
// notificator as the TSrvScheduleManager under test.
class ScheduleManagerObject : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterServerClasses();
    ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadTypeLibEx(QString::fromStdString(ProgramFilePath().string()), REGKIND_NONE, &library), S_OK);
    server = TDusklaneServerFactory(library.Get()).CreateInstance();
    object = static_cast<TSrvScheduleManager*>(static_cast<TDusklaneServer*>(server.Get())->GetScheduleNotificator());
    // The synchronizer is a global; TearDown deletes it and clears the pointer before the server
    // is released, the reverse of the order here.
    SetServerSynchronizer(new TServerSynchronizer);
  }
  void TearDown() override {
    delete GetServerSynchronizer();
    SetServerSynchronizer(nullptr);
    server.Reset();
  }

  // Runs Write on a fresh stream and saves the written bytes as one variant, the form every
  // payload argument of the object takes here.
  static QVariant Payload(const std::function<void(TOleSerializationStream&)>& Write) {
    TOleSerializationStream stream;
    Write(stream);
    QVariant data;
    stream.SaveToVariant(data);
    return data;
  }
  // One integer per id, in the order given: Ids({1, 77, 2}) writes three integers.
  static QVariant Ids(std::initializer_list<int> List) {
    return Payload([&](TOleSerializationStream& s) {
      for (int id : List) s.WriteInteger(id);
    });
  }
  // A null variant where the id goes asks the object for a new id, and the record follows. Returns
  // -1 if the call leaves id unset; a failed call is recorded without stopping the test.
  LONG Create(const test::TTaskValues& Values) {
    LONG id = -1;
    EXPECT_EQ(object->CreateEvent(Payload([&](TOleSerializationStream& s) {
                                    s.WriteVariant(VarNull());
                                    test::WriteTaskRecord(s, Values);
                                  }),
                                  &id),
              S_OK);
    return id;
  }

  // Declared before server, so the schedule is built before the server object and destroyed after
  // it.
  test::ScheduleServer schedule;
  ComPtr<IDusklaneServer> server;
  TSrvScheduleManager* object = nullptr;
};

TEST_F(ScheduleManagerObject, TaskRecordsComeBackAsTheyWereSent) {
  // Preset to a string so that a call which leaves data untouched cannot pass the null check.
  QVariant data = QStringLiteral("unset");
  ASSERT_EQ(object->GetServerEvents(&data), S_OK);
  EXPECT_TRUE(VarIsNull(data) || !data.isValid());

  test::TTaskValues values;
  values.Caption = QStringLiteral("Shut <all> down");
  values.Start = schedule.Now + 1.0;
  values.Fields[test::FieldIndex("ActionType")] = 0;
  values.Fields[test::FieldIndex("SessionID")] = QStringLiteral("{0F3A1B2C-0000-4000-8000-000000000001}");
  values.Fields[test::FieldIndex("ShutdownTimeOut")] = 5;
  values.Fields[test::FieldIndex("ShutdownShowDialog")] = true;
  const LONG id = Create(values);
  EXPECT_EQ(id, 1);

  // A stored task comes back as its id, the null variant and the record: byte for byte what Create
  // sent, with the id 1 in front.
  ASSERT_EQ(object->GetServerEvents(&data), S_OK);
  const QVariant expected = Payload([&](TOleSerializationStream& s) {
    s.WriteInteger(1);
    s.WriteVariant(VarNull());
    test::WriteTaskRecord(s, values);
  });
  // Compared as hex so that a mismatch prints the differing bytes.
  EXPECT_EQ(data.toByteArray().toHex(), expected.toByteArray().toHex());
}

// A task an edit makes under the last of the ids given out: the next ids
// follow it.
TEST_F(ScheduleManagerObject, IdsNeverRepeat) {
  LONG first = 0;
  test::TTaskValues values;
  values.Start = schedule.Now + 1.0;
  // 50 ids are given out, 1 to 50; the edit then stores a task under the last of them.
  ASSERT_EQ(object->GenerateServerID(50, &first), S_OK);
  ASSERT_EQ(first, 1);
  ASSERT_EQ(object->EditEvent(Payload([&](TOleSerializationStream& s) {
                                s.WriteInteger(50);
                                test::WriteTaskRecord(s, values);
                              }),
                              0),
            S_OK);
  ASSERT_NE(schedule.Manager->FindEventByServerID(50), nullptr);
  // The next block starts after 50: 51 to 53 are reserved, so Create takes 54.
  ASSERT_EQ(object->GenerateServerID(3, &first), S_OK);
  EXPECT_EQ(first, 51);
  EXPECT_EQ(Create(values), 54);
}

TEST_F(ScheduleManagerObject, RepeatedPayloadsSkipUnknownIds) {
  test::TTaskValues values;
  values.Start = schedule.Now + 1.0;
  const LONG a = Create(values);
  const LONG b = Create(values);
  // 77 and 99 name no task and are skipped, so the executer sees three calls: a and b run by hand,
  // then b aborted.
  ASSERT_EQ(object->ExecuteEvents(Ids({a, 77, b})), S_OK);
  ASSERT_EQ(object->AbortEvents(Ids({99, b})), S_OK);
  ASSERT_EQ(test::TRecordingExecuter::Calls.size(), 3u);
  EXPECT_EQ(test::TRecordingExecuter::Calls[0].ServerID, a);
  EXPECT_TRUE(test::TRecordingExecuter::Calls[0].Manual);
  EXPECT_EQ(test::TRecordingExecuter::Calls[1].ServerID, b);
  EXPECT_TRUE(test::TRecordingExecuter::Calls[2].Abort);
  // A null payload is taken as an empty list.
  EXPECT_EQ(object->ExecuteEvents(VarNull()), S_OK);
  // Only a is deleted; 123 is skipped and b stays.
  ASSERT_EQ(object->DeleteEvents(Ids({a, 123})), S_OK);
  EXPECT_EQ(schedule.Manager->FindEventByServerID(a), nullptr);
  EXPECT_NE(schedule.Manager->FindEventByServerID(b), nullptr);
}

// CreateOcurrence reports these failures by throwing Exception, not through its HRESULT. An
// unknown pattern id and a task made by Create from plain values each give their own message.
TEST_F(ScheduleManagerObject, OccurrencesThatCannotBeMadeFailWithTheirTexts) {
  test::TTaskValues simple;
  simple.Start = schedule.Now + 1.0;
  const LONG id = Create(simple);
  LONG index = 0, occurrence = 0;
  struct Case {
    LONG Pattern;
    const char* Message;
  };
  for (const Case& c : {Case{999, "Unable create ocurrence. Unable to find server Event."},
                        Case{id, "Unable create ocurrence."}}) {
    try {
      object->CreateOcurrence(c.Pattern, schedule.Now + 2.0, &index, &occurrence);
      // Reached only when the call returned instead of throwing.
      ADD_FAILURE() << "no failure for " << c.Pattern;
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetMessage(), QString::fromLatin1(c.Message));
    }
  }
}

}  // namespace
