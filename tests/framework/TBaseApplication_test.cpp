/*
 * Runs a separate probe program as a child process and checks the lines it prints and the files it
 * writes. Each run gets a temporary folder: the machine-root variable names a folder under it (or
 * is left unset), and XDG_DATA_HOME points beside it. The probe's drive paths then land in files
 * under drives/<letter> of that root. Settings files are written as UTF-16 text by Utf16File. The
 * tests cover where server and client keep their settings, how a file that does not load is
 * handled, the settings-copy codes and the error-text commands.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>

#include "TestFolders.h"
#include "win/KnownFolders.h"
#include "win/WinStrings.h"

namespace fs = std::filesystem;

namespace {

struct ProbeRun {
  // Stays -1 unless the run sets it.
  int exitCode = -1;
  QStringList lines;
};

std::string Utf16File(const std::string& body) {
  // The body is framed by an XML declaration and CRLF line ends.
  const std::u16string text = Utf8ToUtf16("<?xml version='1.0' encoding='UTF-16'?>\r\n" + body + "\r\n");
  // The file starts with bytes FF FE, then each UTF-16 unit is written low byte first; for example
  // '<' (0x3C) becomes 3C 00.
  std::string bytes("\xFF\xFE", 2);
  for (char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return bytes;
}

class ApplicationProbeTest : public ::testing::Test {
 protected:
  // Runs the probe with the given arguments. The inherited machine-root variable is removed first,
  // so only withMachineRoot decides whether the probe gets one. The run waits up to 30 seconds,
  // and stdout is split into lines with empty lines dropped.
  ProbeRun Run(const QStringList& args, bool withMachineRoot = true) {
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DUSKLANE_MACHINE_ROOT"));
    if (withMachineRoot) env.insert(QStringLiteral("DUSKLANE_MACHINE_ROOT"), QString::fromStdString(machine().string()));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((root / "xdg").string()));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(FRAMEWORK_PROBE), args);
    EXPECT_TRUE(probe.waitForFinished(30000));
    ProbeRun run;
    run.exitCode = probe.exitCode();
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    run.lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
  }
  fs::path machine() const { return root / "R"; }
  fs::path serverFile() const { return machine() / "drives/C/ProgramData/Quorlin/Dusklane/v5/ServerAppRegistry.xml"; }
  std::string Read(const fs::path& path) const { return test::ReadFile(path); }
  void Write(const fs::path& path, const std::string& bytes) const { test::WriteFile(path, bytes); }

  test::TempFolder temp;
  // A reference to temp's path; it is declared after temp, so temp is constructed first.
  const fs::path& root = temp.path();
};

}  // namespace

TEST_F(ApplicationProbeTest, ServerKeepsItsSettingsInTheCommonDataFolder) {
  const ProbeRun run = Run({QStringLiteral("app"), QStringLiteral("server")});
  EXPECT_EQ(run.exitCode, 0);
  const QString user = QString::fromStdU16String(CurrentUserName());
  // The probe prints the folders in drive-letter form; on disk they map under machine()/drives/C.
  EXPECT_EQ(run.lines, (QStringList{
                           QStringLiteral("UserDataFolder=C:\\Users\\%1\\AppData\\Roaming\\Quorlin\\Dusklane\\v5").arg(user),
                           QStringLiteral("CommonDataFolder=C:\\ProgramData\\Quorlin\\Dusklane\\v5"),
                           QStringLiteral("SettingsFile=C:\\ProgramData\\Quorlin\\Dusklane\\v5\\ServerAppRegistry.xml"),
                       }));
  EXPECT_TRUE(fs::is_directory(machine() / "drives/C/Users" / Utf16ToUtf8(CurrentUserName()) / "AppData/Roaming/Quorlin/Dusklane/v5"));
  // A server with no settings file creates one holding an empty Root.
  EXPECT_EQ(Read(serverFile()), Utf16File("<Root/>"));
}

TEST_F(ApplicationProbeTest, ClientKeepsItsSettingsInTheUserDataFolder) {
  const ProbeRun run = Run({QStringLiteral("app"), QStringLiteral("client")});
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.lines.size(), 3);
  EXPECT_EQ(run.lines[2], QStringLiteral("SettingsFile=C:\\Users\\%1\\AppData\\Roaming\\Quorlin\\Dusklane\\v5\\ClientAppRegistry.xml")
                              .arg(QString::fromStdU16String(CurrentUserName())));
  EXPECT_TRUE(fs::exists(machine() / "drives/C/Users" / Utf16ToUtf8(CurrentUserName()) /
                         "AppData/Roaming/Quorlin/Dusklane/v5/ClientAppRegistry.xml"));
}

// Keys nested that deep, each holding the next.
static std::string Nested(int levels) {
  // Opens levels nested Key elements and closes them; for example, Nested(2) is <Root><Key
  // Name="k"><Key Name="k"></Key></Key></Root>.
  std::string body = "<Root>";
  for (int i = 0; i < levels; ++i) body += "<Key Name=\"k\">";
  for (int i = 0; i < levels; ++i) body += "</Key>";
  return body + "</Root>";
}

TEST_F(ApplicationProbeTest, ASettingsFileThatDoesNotLoadCostsOneWarningAndIsKept) {
  const char* const kept =
      " The file is kept as \"C:\\ProgramData\\Quorlin\\Dusklane\\v5\\ServerAppRegistry.xml.damaged\".";
  const struct {
    std::string body;
    std::string warning;
  } cases[] = {
      {"<Root><Key Name=\"A\">",
       std::string("1\tLoad Application Registry\tApplication Preferences could not be loaded. Error Code: 0xC00CE500.") +
           kept + " All the settings have been reset to their defaults."},
      {"<Root><Key Name=\"A\"/><!-- x --><Key Name=\"B\"/></Root>",
       std::string("1\tLoad Application Registry\tApplication Preferences could not be loaded. Unspecified error. "
                   "Error Code: 0x80004005.") +
           kept + " All the settings have been reset to their defaults."},
      // Too deep for the reader: a load failure, not a crash.
      {Nested(200000),
       std::string("1\tLoad Application Registry\tApplication Preferences could not be loaded. Error Code: 0xC00CE500.") +
           kept + " All the settings have been reset to their defaults."},
  };
  for (const auto& c : cases) {
    const std::string bytes = Utf16File(c.body);
    Write(serverFile(), bytes);
    const ProbeRun run = Run({QStringLiteral("app"), QStringLiteral("server")});
    EXPECT_EQ(run.exitCode, 0);
    // One tab-separated warning line comes before the three folder lines, and the probe still
    // exits 0.
    ASSERT_EQ(run.lines.size(), 4);
    EXPECT_EQ(run.lines[0], QString::fromStdString(c.warning));
    // The broken file is neither overwritten nor reset by the run.
    EXPECT_EQ(Read(serverFile()), bytes) << "the broken file is left as it was";
    fs::path copy = serverFile();
    copy += ".damaged";
    EXPECT_TRUE(Read(copy) == bytes) << "the copy beside it holds the broken file";
  }
}

TEST_F(ApplicationProbeTest, AGoodFileIsLoadedWithoutAWarning) {
  const std::string bytes = Utf16File("<Root><Key Name=\"Preferences\"/></Root>");
  Write(serverFile(), bytes);
  const ProbeRun run = Run({QStringLiteral("app"), QStringLiteral("server")});
  ASSERT_EQ(run.lines.size(), 3);
  EXPECT_TRUE(run.lines[0].startsWith(QStringLiteral("UserDataFolder=")));
  EXPECT_EQ(Read(serverFile()), bytes);
}

TEST_F(ApplicationProbeTest, WithoutAMachineRootTheUsersDataFolderHoldsTheMachine) {
  const ProbeRun run = Run({QStringLiteral("app"), QStringLiteral("server")}, false);
  EXPECT_EQ(run.exitCode, 0);
  // The machine folder then falls under XDG_DATA_HOME.
  EXPECT_TRUE(fs::exists(root / "xdg/dusklane/machine/drives/C/ProgramData/Quorlin/Dusklane/v5/ServerAppRegistry.xml"));
}

TEST_F(ApplicationProbeTest, SettingsCopyReportsBothCodes) {
  const struct {
    const char* body;  // nullptr: no input file
    const char* line;
    std::string output;
  } cases[] = {
      {nullptr, "load=0x00000000 save=0x00000000", Utf16File("<Root/>")},
      {"<Root><Key Name=\"A\">", "load=0xC00CE500 save=0x00000000", Utf16File("<Root/>")},
      {"<Root><Key Name=\"A\"/><!-- x --><Key Name=\"B\"/></Root>", "load=0x80004005 save=0x00000000",
       Utf16File("<Root><Key Name=\"A\"/></Root>")},
  };
  for (const auto& c : cases) {
    fs::remove(root / "in.xml");
    if (c.body) Write(root / "in.xml", Utf16File(c.body));
    const ProbeRun run = Run({QStringLiteral("settings-copy"), QString::fromStdString((root / "in.xml").string()),
                              QString::fromStdString((root / "out.xml").string())});
    EXPECT_EQ(run.lines, QStringList{QString::fromLatin1(c.line)});
    // The exit code is 1 only when an input file exists and its load code is not zero; a missing
    // input counts as success.
    EXPECT_EQ(run.exitCode, c.body && std::string(c.line) != "load=0x00000000 save=0x00000000" ? 1 : 0);
    // An output file is written in every case, even when the load fails.
    EXPECT_EQ(Read(root / "out.xml"), c.output);
  }
}

TEST_F(ApplicationProbeTest, ErrorTextCommands) {
  // errcode prints the decimal argument as hex, so 65536 becomes 0x10000.
  EXPECT_EQ(Run({QStringLiteral("errcode"), QStringLiteral("65536")}).lines, QStringList{"Error Code: 0x10000."});
  // errtext appends the system's message for the code and the code in decimal.
  EXPECT_EQ(Run({QStringLiteral("errtext"), QStringLiteral("2"), QStringLiteral("Copy failed")}).lines,
            QStringList{"Copy failed. The system cannot find the file specified. Error Code: 2."});
}
