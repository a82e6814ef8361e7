// The preferences as the control server's programs see them: framework-probe
// runs in a machine root of its own and the settings file is read as bytes.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>

#include "PayloadBytes.h"
#include "TestFolders.h"
#include "win/KnownFolders.h"
#include "win/WinStrings.h"

namespace fs = std::filesystem;

namespace {

using test::Int32;
using test::WideString;

// Holds the outcome of one probe run. exitCode stays -1 unless Run overwrites it. output is the
// raw standard output decoded as UTF-8. lines is output split on '\n' with empty pieces dropped,
// so a trailing newline adds no blank entry.
struct ProbeRun {
  int exitCode = -1;
  QStringList lines;
  QString output;
};

// Converts through Utf8ToUtf16 and emits each UTF-16 unit low byte first. For example, 'A'
// (0x0041) becomes the two bytes 0x41 0x00. This lets a test search the raw settings file for one
// stored value.
std::string Utf16Bytes(const std::string& utf8) {
  std::string bytes;
  for (char16_t c : Utf8ToUtf16(utf8)) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return bytes;
}

// Builds the exact bytes the tests expect on disk: the FF FE byte-order mark, then the XML
// declaration, CRLF, the body and a closing CRLF, all as UTF-16LE. Whole files are compared
// against this, so any change to the header or line endings breaks those tests.
std::string Utf16File(const std::string& body) {
  return "\xFF\xFE" + Utf16Bytes("<?xml version='1.0' encoding='UTF-16'?>\r\n" + body + "\r\n");
}

class PreferencesProbeTest : public ::testing::Test {
 protected:
  // Starts the FRAMEWORK_PROBE executable with a copy of the current environment plus
  // DUSKLANE_MACHINE_ROOT set to this test's machine folder. The probe therefore reads and writes
  // the scoped drives tree instead of the host's.
  ProbeRun Run(const QStringList& args) {
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DUSKLANE_MACHINE_ROOT"), QString::fromStdString(machine.path().string()));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(FRAMEWORK_PROBE), args);
    // EXPECT rather than ASSERT, so a run that exceeds 30 seconds is reported as a failure but
    // still returns whatever exit code and output exist.
    EXPECT_TRUE(probe.waitForFinished(30000));
    ProbeRun run;
    run.exitCode = probe.exitCode();
    run.output = QString::fromUtf8(probe.readAllStandardOutput());
    run.lines = run.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
  }
  ProbeRun Prefs(const QStringList& args) { return Run(QStringList{QStringLiteral("prefs")} + args); }

  // The settings file lives under the machine root's drives/C tree, which stands in for the C:
  // drive the program reports in its own paths.
  fs::path settings() const { return machine / "drives/C/ProgramData/Quorlin/Dusklane/v5/ServerAppRegistry.xml"; }
  // Seeds the settings file in the same UTF-16 format the program writes, so a test can pre-store
  // keys before running the probe.
  void WriteSettings(const std::string& root) const { test::WriteFile(settings(), Utf16File(root)); }
  std::string Settings() const { return test::ReadFile(settings()); }
  // Finds a show line whose three tab-separated fields match the group and parameter exactly,
  // including case. It returns "(missing)" instead of an empty string, so an absent parameter can
  // be told apart from one whose value is empty.
  QString Value(const ProbeRun& show, const QString& group, const QString& parameter) const {
    for (const QString& line : show.lines) {
      const QStringList parts = line.split(QLatin1Char('\t'));
      if (parts.size() == 3 && parts[0] == group && parts[1] == parameter) return parts[2];
    }
    return QStringLiteral("(missing)");
  }
  // Gives an absolute path inside the test's temp folder as a probe argument; export and import
  // read and write these files.
  QString File(const char* name) const { return QString::fromStdString((temp / name).string()); }

  test::TempFolder temp;
  // Each test gets its own machine root, so the settings file starts absent and machine.ini holds
  // only what the test writes.
  test::ScopedMachineRoot machine;
};

}  // namespace

// Checks that a fresh machine shows 45 lines across the twelve groups.
TEST_F(PreferencesProbeTest, AFreshMachineShowsTheTwelveGroupsAtTheirDefaults) {
  const ProbeRun show = Prefs({QStringLiteral("show")});
  EXPECT_EQ(show.exitCode, 0);
  ASSERT_EQ(show.lines.size(), 45);
  QStringList groups;
  for (const QString& line : show.lines) {
    const QString group = line.section(QLatin1Char('\t'), 0, 0);
    // Starts a new entry only when the first field differs from the previous line's. Comparing the
    // result with twelve names therefore also checks that each group's lines are contiguous and in
    // this order.
    if (groups.isEmpty() || groups.last() != group) groups.append(group);
  }
  EXPECT_EQ(groups, (QStringList{"Enumeration Type", "Remote Connection", "Hyper Threading", "MAC Retrieving Methods",
                                 "WOL Configuration", "WOL Power Peaks", "Mailbox Configuration", "Email Notifications",
                                 "Balloon Notifications", "Task Execution Confirmations", "Application Database",
                                 "Application Log Configuration"}));
  EXPECT_EQ(show.lines[0], QStringLiteral("Enumeration Type\tEnumType\t2"));
  EXPECT_EQ(Value(show, "Remote Connection", "PingTimeout"), QStringLiteral("1500"));
  EXPECT_EQ(Value(show, "Hyper Threading", "HyperThreadsCount"), QStringLiteral("25"));
  EXPECT_EQ(Value(show, "WOL Configuration", "InternetBroadcastMask"), QStringLiteral("255.255.255.255"));
  EXPECT_EQ(Value(show, "Mailbox Configuration", "Port"), QStringLiteral("25"));
  EXPECT_EQ(Value(show, "Balloon Notifications", "ShowOnManualStart"), QStringLiteral("False"));
  EXPECT_EQ(Value(show, "Application Database", "DataDBPath"),
            QStringLiteral("C:\\ProgramData\\Quorlin\\Dusklane\\v5\\Data\\Default"));
  EXPECT_EQ(Value(show, "Application Database", "SystemDBPath"), QStringLiteral("C:\\ProgramData\\Quorlin\\Dusklane\\v5\\Data"));
  EXPECT_EQ(Value(show, "Application Log Configuration", "AutoRemoveEvents"), QStringLiteral("1"));
  EXPECT_FALSE(show.output.contains(QStringLiteral("changed")));
  // Showing defaults writes nothing; the settings file must not come into existence.
  EXPECT_FALSE(fs::exists(settings()));

  // Adding a Domain entry to machine.ini changes the default EnumType from 2 to 0 on the next run.
  // Nothing stored can override it, because show wrote no file.
  test::WriteFile(machine / "machine.ini", "[Machine]\nDomain=CORP\n");
  EXPECT_EQ(Prefs({QStringLiteral("show")}).lines.value(0), QStringLiteral("Enumeration Type\tEnumType\t0"));
}

TEST_F(PreferencesProbeTest, SavingAChangeWritesThatValueAlone) {
  const ProbeRun set = Prefs({"set", "Mailbox Configuration", "Port", "587"});
  EXPECT_EQ(set.exitCode, 0);
  // A successful set reports one "changed<TAB>group" line. The file then holds only that group's
  // Version 1 and the one changed parameter.
  EXPECT_EQ(set.lines, QStringList{QStringLiteral("changed\tMailbox Configuration")});
  const std::string expected =
      Utf16File("<Root><Key Name=\"Preferences\"><Key Name=\"Mailbox Configuration\"><ValueKey Name=\"Version\" "
                "Type=\"Integer\" Value=\"1\"/><ValueKey Name=\"Port\" Type=\"Integer\" Value=\"587\"/></Key></Key></Root>");
  EXPECT_EQ(Settings(), expected);

  // Parameter names match regardless of case. Setting the value already stored reports nothing and
  // leaves the file byte-identical.
  const ProbeRun again = Prefs({"set", "Mailbox Configuration", "pORT", "587"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_TRUE(again.lines.isEmpty());
  EXPECT_EQ(Settings(), expected);

  // Group names are matched with their case. A miss exits with 1, prints the not-found message and
  // leaves the file as it was.
  const ProbeRun wrongCase = Prefs({"set", "mailbox configuration", "Port", "25"});
  EXPECT_EQ(wrongCase.exitCode, 1);
  EXPECT_EQ(wrongCase.lines, QStringList{QStringLiteral("'mailbox configuration' preferences group was not found.")});
  EXPECT_EQ(Settings(), expected);
}

TEST_F(PreferencesProbeTest, ThePasswordIsStoredScrambledAndShownPlain) {
  const struct {
    const char* key;  // null: the default key
    const char* plain;
    const char* stored;
  } cases[] = {
      {nullptr, "secret", "00491D3476F6FF5B64F80F80"},
      {nullptr, "Admin!2023", "00D1005E0023001A000700B3001120AC0007008D"},
      {"{00000000-0000-0000-0000-000000000000}", "secret", "00A4D023A911E7B6228875FE"},
  };
  for (const auto& c : cases) {
    // Removing the file each round keeps one case's key or stored password from carrying into the
    // next case.
    fs::remove(settings());
    // Without a file the probe uses the default key. Otherwise the case's key is seeded under
    // Security\MailboxPasswordKey.
    if (c.key)
      WriteSettings(std::string("<Root><Key Name=\"Security\"><ValueKey Name=\"MailboxPasswordKey\" Type=\"String\" Value=\"") +
                    c.key + "\"/></Key></Root>");
    const ProbeRun set = Prefs({"set", "Mailbox Configuration", "AuthPassword", c.plain});
    EXPECT_EQ(set.exitCode, 0);
    // The plain password must not be echoed on output, even though show prints it back.
    EXPECT_FALSE(set.output.contains(QLatin1String(c.plain)));
    const std::string value = std::string("<ValueKey Name=\"AuthPassword\" Type=\"String\" Value=\"") + c.stored + "\"/>";
    // The stored value is searched for in the file's UTF-16LE bytes, so only that ValueKey element
    // has to match, not the whole file.
    EXPECT_NE(Settings().find(Utf16Bytes(value)), std::string::npos) << c.stored;
    EXPECT_EQ(Value(Prefs({QStringLiteral("show")}), "Mailbox Configuration", "AuthPassword"), QLatin1String(c.plain));
  }

  // Seeds a password that is not hex codes and a Port stored as String. The password shows as
  // empty text, not "(missing)". The Port of the wrong kind is ignored, leaving its default of 25.
  // Neither problem produces a "log" line.
  WriteSettings("<Root><Key Name=\"Preferences\"><Key Name=\"Mailbox Configuration\"><ValueKey Name=\"AuthPassword\" "
                "Type=\"String\" Value=\"ZZZZ\"/><ValueKey Name=\"Port\" Type=\"String\" Value=\"587\"/></Key></Key></Root>");
  const ProbeRun show = Prefs({QStringLiteral("show")});
  EXPECT_EQ(show.exitCode, 0);
  EXPECT_EQ(Value(show, "Mailbox Configuration", "AuthPassword"), QString());
  EXPECT_EQ(Value(show, "Mailbox Configuration", "Port"), QStringLiteral("25"));
  EXPECT_FALSE(show.output.contains(QStringLiteral("log\t")));
}

TEST_F(PreferencesProbeTest, TheTransferPayloadOfTheDefaults) {
  // Export writes the stream payload of every group. With all defaults it is 2404 bytes long.
  ASSERT_EQ(Prefs({"export", File("all.bin")}).exitCode, 0);
  const std::string payload = test::ReadFile(temp / "all.bin");
  EXPECT_EQ(payload.size(), 2404u);
  // The payload opens with the first group's name as a WideString, followed by its parameter count
  // of 3 as Int32.
  const QByteArray start = WideString("Enumeration Type") + Int32(3);
  EXPECT_EQ(QByteArray::fromStdString(payload).left(start.size()), start);
  // Each group is written as name, parameter count, then name and value pairs. Here it is WOL
  // Power Peaks, count 2, PeakDelay 0 and MachinesInGroup 10.
  EXPECT_NE(QByteArray::fromStdString(payload).indexOf(WideString("WOL Power Peaks") + Int32(2) + WideString("PeakDelay") +
                                                        Int32(0) + WideString("MachinesInGroup") + Int32(10)),
            -1);

  // The password crosses in plain text.
  Prefs({"set", "Mailbox Configuration", "AuthPassword", "secret"});
  ASSERT_EQ(Prefs({"export", File("secret.bin")}).exitCode, 0);
  EXPECT_NE(QByteArray::fromStdString(test::ReadFile(temp / "secret.bin")).indexOf(WideString("AuthPassword") + WideString("secret")), -1);
}

TEST_F(PreferencesProbeTest, ImportingAPayloadSavesTheGroupsItNames) {
  // The payload names one group with count 1. Its Boolean parameter is written as the single byte
  // 0x01.
  test::WriteFile(temp / "balloon.bin",
                  (WideString("Balloon Notifications") + Int32(1) + WideString("ShowOnManualStart") + '\x01').toStdString());
  const ProbeRun import = Prefs({"import", File("balloon.bin")});
  EXPECT_EQ(import.exitCode, 0);
  EXPECT_EQ(import.lines, QStringList{QStringLiteral("changed\tBalloon Notifications")});
  // Import saves at once. The file gains the group's Version 1 and ShowOnManualStart stored as
  // Boolean True.
  EXPECT_EQ(Settings(), Utf16File("<Root><Key Name=\"Preferences\"><Key Name=\"Balloon Notifications\"><ValueKey "
                                  "Name=\"Version\" Type=\"Integer\" Value=\"1\"/><ValueKey Name=\"ShowOnManualStart\" "
                                  "Type=\"Boolean\" Value=\"True\"/></Key></Key></Root>"));
}

TEST_F(PreferencesProbeTest, AFailedImportChangesNothing) {
  // Stores a non-default PingTimeout first, so "before" is a real file that a partial import could
  // alter.
  Prefs({"set", "Remote Connection", "PingTimeout", "900"});
  const std::string before = Settings();
  const QString shownBefore = Prefs({QStringLiteral("show")}).output;
  const QByteArray balloon = WideString("Balloon Notifications") + Int32(1) + WideString("ShowOnManualStart") + '\x01';
  const struct {
    QByteArray payload;
    const char* message;
  } cases[] = {
      {balloon + WideString("Balloon Notification") + Int32(0), "'Balloon Notification' preferences group was not found."},
      {balloon + WideString("Remote Connection") + Int32(1) + WideString("PingTimeout") + QByteArray("\x05\x00", 2),
       "Stream read error"},
  };
  for (const auto& c : cases) {
    test::WriteFile(temp / "bad.bin", c.payload.toStdString());
    const ProbeRun import = Prefs({"import", File("bad.bin")});
    EXPECT_EQ(import.exitCode, 1);
    EXPECT_EQ(import.lines, QStringList{QLatin1String(c.message)});
    // The Balloon group parsed ahead of each failure must not be applied. Both the file and the
    // shown values stay as they were.
    EXPECT_EQ(Settings(), before);
    EXPECT_EQ(Prefs({QStringLiteral("show")}).output, shownBefore);
  }
}

TEST_F(PreferencesProbeTest, DefaultTaskRecordsOfEachKind) {
  // Builds twenty "00" fields separated by spaces. repeated() leaves a leading space, which mid(1)
  // drops.
  const QString email = QStringLiteral(" 00").repeated(20).mid(1);
  // task-params prints a default task record of the given kind as uppercase hex bytes. Kind 6 is
  // just the twenty zero bytes.
  EXPECT_EQ(Run({"task-params", "0"}).lines,
            QStringList{QStringLiteral("00 1E 00 00 00 00 00 00 00 00 00 00 00 ") + email});
  EXPECT_EQ(Run({"task-params", "6"}).lines, QStringList{email});
  // The machine name in machine.ini is PC7. A kind-10 record must start with the WideString bytes
  // of "PC7\<current user>".
  test::WriteFile(machine / "machine.ini", "[Machine]\nName=PC7\n");
  const QString sender = QStringLiteral("PC7\\") + QString::fromStdU16String(CurrentUserName());
  QStringList hex;
  for (const char b : WideString(sender.toLatin1().constData()))
    hex.append(QStringLiteral("%1").arg(static_cast<quint8>(b), 2, 16, QLatin1Char('0')).toUpper());
  const ProbeRun message = Run({"task-params", "10"});
  ASSERT_EQ(message.lines.size(), 1);
  EXPECT_TRUE(message.lines[0].startsWith(hex.join(QLatin1Char(' ')))) << message.lines[0].toStdString();
}
