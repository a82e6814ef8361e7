// The task vocabulary and the task parameter records.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QVariant>

#include "SchedulerConstants_Unit.h"
#include "ShutdownConstants_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TaskParams_Unit.h"
#include "TestFolders.h"
#include "win/KnownFolders.h"

namespace {

// Serializes params and returns the raw record bytes. The base class writes nothing, so its result
// is empty.
QByteArray Bytes(const TBaseTaskParams& params) {
  TOleSerializationStream stream;
  params.SaveToStream(stream);
  QVariant value;
  stream.SaveToVariant(value);
  return value.toByteArray();
}

// Loads a T from bytes and also checks that LoadFromStream consumed the whole record, with no
// trailing bytes.
template <typename T>
T Read(const QByteArray& bytes) {
  TOleSerializationStream stream;
  stream.LoadFromVariant(bytes);
  T params;
  params.LoadFromStream(stream);
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());
  return params;
}

// The bytes WriteWideString produces for text, used to check the prefix of a serialized record.
QByteArray WideString(const QString& text) {
  TOleSerializationStream stream;
  stream.WriteWideString(text);
  QVariant value;
  stream.SaveToVariant(value);
  return value.toByteArray();
}

}  // namespace

TEST(TaskVocabularyTest, ActionTypesHaveTheirNamesCodesAndColours) {
  const struct {
    const char* name;
    int code, red, green, blue;
  } expected[] = {{"Shutdown", 128, 255, 211, 167},        {"Reboot", 129, 216, 254, 161},
                  {"Log Off", 130, 206, 255, 255},         {"Lock Devices", 131, 227, 224, 255},
                  {"Unlock Devices", -1, 248, 254, 131},   {"Abort", -1, 160, 200, 192},
                  {"Wake On LAN", -1, 161, 251, 254},      {"Hibernate", 132, 255, 221, 206},
                  {"Sleep", 133, 161, 254, 205},           {"Lock Workstation", 134, 163, 247, 157},
                  {"Send Message", 135, 174, 215, 255}};
  // Ties the table's length to ActionTypeCount at compile time.
  static_assert(std::size(expected) == ActionTypeCount);
  for (int i = 0; i < ActionTypeCount; ++i) {
    EXPECT_EQ(QString::fromUtf16(ActionTypeNames[i]), QLatin1String(expected[i].name));
    EXPECT_EQ(ActionTypeControlCodes[i], expected[i].code) << i;
    // Each colour is checked one byte per channel: red in the low byte, then green, then blue,
    // with the top byte zero.
    EXPECT_EQ(ActionTypeColors[i] & 0xFF, expected[i].red) << i;
    EXPECT_EQ((ActionTypeColors[i] >> 8) & 0xFF, expected[i].green) << i;
    EXPECT_EQ((ActionTypeColors[i] >> 16) & 0xFF, expected[i].blue) << i;
    EXPECT_EQ(ActionTypeColors[i] >> 24, 0) << i;
  }
  EXPECT_EQ(ActionTypeColors[atShutdown], 10998783);
  EXPECT_EQ(ActionTypeColors[atSendMessage], 16766894);
  // Only the first four result code names are checked.
  const char* results[] = {"Success", "Warning", "Error", "Cancel"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(QString::fromUtf16(TCmdResultCodeNames[i]), QLatin1String(results[i]));
}

TEST(TaskVocabularyTest, TheTwentyOneTaskFieldsInOrderWithTheirTypes) {
  const struct {
    const char* name;
    QMetaType::Type type;
  } expected[] = {
      {"ActionType", QMetaType::Int},
      {"SessionID", QMetaType::QString},
      {"ShutdownEnableTimeout", QMetaType::Bool},
      {"ShutdownTimeOut", QMetaType::Int},
      {"ShutdownShowDialog", QMetaType::Bool},
      {"ShutdownAllowCancel", QMetaType::Bool},
      {"ShutdownShowMessage", QMetaType::Bool},
      {"ShutdownMessage", QMetaType::QString},
      {"ShutdownForceOperation", QMetaType::Bool},
      {"SendMsgSender", QMetaType::QString},
      {"SendMsgMessage", QMetaType::QString},
      {"SendMsgAutoClose", QMetaType::Bool},
      {"SendMsgAutoCloseTimeout", QMetaType::Int},
      {"EmailOverrideNotifications", QMetaType::Bool},
      {"EmailEnable", QMetaType::Bool},
      {"EmailIncludeMachineResults", QMetaType::Bool},
      {"EmailMachineResultTypes", QMetaType::Int},
      {"EmailOverrideRecipients", QMetaType::Bool},
      {"EmailSendTo", QMetaType::QString},
      {"EmailSendCc", QMetaType::QString},
      {"EmailSendBcc", QMetaType::QString},
  };
  // Ties the table's length to TaskCustomFieldCount at compile time.
  static_assert(std::size(expected) == TaskCustomFieldCount);
  for (int i = 0; i < TaskCustomFieldCount; ++i) {
    EXPECT_EQ(QString::fromUtf16(TaskCustomFieldNames[i]), QLatin1String(expected[i].name)) << i;
    EXPECT_EQ(TaskCustomFieldTypes[i], expected[i].type) << i;
  }
  EXPECT_EQ(QString::fromUtf16(ServerIDFieldName), QStringLiteral("ServerID"));
}

TEST(TaskParamsTest, DefaultRecordsAreWrittenByteForByte) {
  // With default values, a shutdown record is 13 bytes and an e-mail record is 20 zero bytes.
  EXPECT_EQ(Bytes(TShutdownParams()), QByteArray::fromHex("00" "1E000000" "00" "00" "00" "00000000" "00"));
  EXPECT_EQ(Bytes(TShutdownParams()).size(), 13);
  EXPECT_EQ(Bytes(TEmailParams()), QByteArray(20, '\0'));
  EXPECT_EQ(Bytes(TBaseTaskParams()), QByteArray());
}

TEST(TaskParamsTest, EachActionTypeGetsItsRecord) {
  for (int type = 0; type < ActionTypeCount; ++type) {
    const auto params = CreateTaskParams(type);
    // Types 0–3 and 7–9 (Shutdown through Lock Devices, then Hibernate, Sleep and Lock
    // Workstation) get shutdown parameters. Type 10, Send Message, gets message parameters.
    const bool shutdown = type <= 3 || (type >= 7 && type <= 9);
    EXPECT_EQ(dynamic_cast<TShutdownParams*>(params.get()) != nullptr, shutdown) << type;
    EXPECT_EQ(dynamic_cast<TSendMessageParams*>(params.get()) != nullptr, type == 10) << type;
    // Unlock Devices, Abort and Wake On LAN get a record that serializes to nothing.
    if (type >= 4 && type <= 6) {
      EXPECT_EQ(Bytes(*params), QByteArray()) << type;
    }
  }
}

TEST(TaskParamsTest, RecordsReadBackWhatWasWritten) {
  TShutdownParams shutdown;
  shutdown.EnableTimeout = true;
  // A negative timeout must survive the round trip as a signed value.
  shutdown.TimeOut = -5;
  shutdown.AllowCancel = true;
  shutdown.Message = QStringLiteral("Gr\u00FC\u00DFe");
  shutdown.ForceOperation = true;
  const TShutdownParams s = Read<TShutdownParams>(Bytes(shutdown));
  EXPECT_TRUE(s.EnableTimeout);
  EXPECT_EQ(s.TimeOut, -5);
  // Fields left at their defaults must come back unchanged, so the order of the fields in the
  // record matters.
  EXPECT_FALSE(s.ShowDialog);
  EXPECT_TRUE(s.AllowCancel);
  EXPECT_FALSE(s.ShowMessage);
  EXPECT_EQ(s.Message, shutdown.Message);
  EXPECT_TRUE(s.ForceOperation);

  TSendMessageParams message;
  // The sender is cleared explicitly because a new TSendMessageParams fills it with the machine
  // and user name.
  message.Sender = QString();
  message.Message = QStringLiteral("Hello");
  message.AutoClose = false;
  message.AutoCloseTimeout = 7;
  const QByteArray bytes = Bytes(message);
  EXPECT_TRUE(bytes.startsWith(QByteArray(4, '\0')));  // an empty sender is the Integer 0
  const TSendMessageParams m = Read<TSendMessageParams>(bytes);
  EXPECT_EQ(m.Sender, QString());
  EXPECT_EQ(m.Message, QStringLiteral("Hello"));
  EXPECT_FALSE(m.AutoClose);
  EXPECT_EQ(m.AutoCloseTimeout, 7);

  TEmailParams email;
  email.OverrideNotifications = true;
  email.IncludeMachineResults = true;
  email.MachineResultTypes = mrtErrorsOnly;
  email.SendCc = QStringLiteral("a@x.test");
  const TEmailParams e = Read<TEmailParams>(Bytes(email));
  EXPECT_TRUE(e.OverrideNotifications);
  EXPECT_FALSE(e.Enable);
  EXPECT_TRUE(e.IncludeMachineResults);
  EXPECT_EQ(e.MachineResultTypes, mrtErrorsOnly);
  EXPECT_EQ(e.SendCc, QStringLiteral("a@x.test"));
}

TEST(TaskParamsTest, MachineResultTypesKeepsTheLowEightBits) {
  QByteArray bytes(20, '\0');
  // 258 is 0x0102. After the read, only its low byte, 2, remains.
  bytes[3] = 0x02;  // 258 little-endian at offset 3
  bytes[4] = 0x01;
  EXPECT_EQ(Read<TEmailParams>(bytes).MachineResultTypes, 2);
}

TEST(TaskParamsTest, AShortRecordFailsWithTheStreamsReadError) {
  TOleSerializationStream stream;
  // Three bytes, far shorter than the 13-byte shutdown record, so the read fails with the stream's
  // EReadError and not a different exception.
  stream.LoadFromVariant(QByteArray::fromHex("001E00"));
  TShutdownParams params;
  EXPECT_THROW(params.LoadFromStream(stream), EReadError);
}

TEST(TaskParamsTest, ClonesAreEqualAndIndependent) {
  TSendMessageParams message;
  message.Message = QStringLiteral("original");
  auto clone = message.Clone();
  auto* copy = dynamic_cast<TSendMessageParams*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Bytes(*copy), Bytes(message));
  // Changing the copy's text must leave the original untouched.
  copy->Message[0] = QLatin1Char('O');
  EXPECT_EQ(message.Message, QStringLiteral("original"));

  TEmailParams email;
  email.SendTo = QStringLiteral("a@x.test");
  email.MachineResultTypes = 1;
  EXPECT_EQ(Bytes(*email.Clone()), Bytes(email));
  TShutdownParams shutdown;
  shutdown.TimeOut = 99;
  EXPECT_EQ(Bytes(*shutdown.Clone()), Bytes(shutdown));
  auto base = TBaseTaskParams().Clone();
  // Cloning the base class keeps its dynamic type as TBaseTaskParams.
  EXPECT_EQ(typeid(*base), typeid(TBaseTaskParams));
}

TEST(TaskParamsTest, TheDefaultSenderIsTheCurrentUserOfTheMachine) {
  const QString user = QString::fromStdU16String(CurrentUserName());
  // machine.ini is written under this scoped root. The machine and domain names below come from
  // that file.
  test::ScopedMachineRoot machine;
  test::WriteFile(machine / "machine.ini", "[Machine]\nName=PC1\nWorkgroup=WORKGROUP\n");
  EXPECT_EQ(TSendMessageParams().Sender, QStringLiteral("PC1\\") + user);
  EXPECT_TRUE(Bytes(TSendMessageParams()).startsWith(WideString(QStringLiteral("PC1\\") + user)));
  // With a Domain entry, the domain takes the place of the machine name.
  test::WriteFile(machine / "machine.ini", "[Machine]\nName=PC1\nDomain=CORP\n");
  EXPECT_EQ(TSendMessageParams().Sender, QStringLiteral("CORP\\") + user);
  std::filesystem::remove(machine / "machine.ini");
  const QString sender = TSendMessageParams().Sender;
  EXPECT_TRUE(sender.endsWith(QLatin1Char('\\') + user));
  const QString computer = sender.left(sender.size() - user.size() - 1);
  EXPECT_FALSE(computer.isEmpty());
  EXPECT_LE(computer.size(), 15);
  EXPECT_EQ(computer, computer.toUpper());
}
