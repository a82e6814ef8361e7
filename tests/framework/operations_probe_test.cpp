// Runs framework-probe over the cases of runnables, commands, progress, the
// refresh timer and the operations manager, and ops-bench once, small.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include "TestFolders.h"

namespace {

struct ProgramRun {
  // Stays -1 when the process did not exit normally, so a crash never passes as exit code 0.
  int exitCode = -1;
  QStringList lines;
};

ProgramRun Start(const QString& program, const QStringList& args, const test::TempFolder& machine) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Pointing the probe at the given folder makes it skip its own machine root, so two runs can
  // share settings through one folder.
  env.insert(QStringLiteral("DUSKLANE_MACHINE_ROOT"), QString::fromStdString(machine.path().string()));
  process.setProcessEnvironment(env);
  process.start(program, args);
  // A run that outlasts 120 s is recorded as a failure, but its output is still read and checked.
  EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString() << " " << args.join(' ').toStdString();
  ProgramRun run;
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  // Only stdout is compared, split on newlines with empty lines dropped; stderr, such as the usage
  // text, never reaches the comparison.
  run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  return run;
}

ProgramRun Start(const QString& program, const QStringList& args) {
  // Each run gets a folder of its own, so cases do not see one another's settings.
  test::TempFolder machine("dusklane-ops");
  return Start(program, args, machine);
}

struct ProbeCase {
  const char* args;
  // The exact stdout lines: log entries as id|parent_id|message_type|operation|message, then the
  // case's own lines.
  QStringList expected;
};

const QString canceled = QStringLiteral("The operation was canceled by the user.");

const ProbeCase kCases[] = {
    {"critical", {"1|-1|2|Probe Command|Critical Error: boom"}},
    {"master-main", {"1|-1|2|Probe Master|Critical Error: Master command cannot be executed directly"}},
    {"master ok,fail,ok",
     {"1|-1|1|Probe Master|Processed: 3 items (Successful: 2, Warnings: 0, Errors: 1, Cancel: 0)",
      "2|1|2|Item 2|Critical Error: boom"}},
    {"master ok,prefail,ok",
     {"1|-1|1|Probe Master|Processed: 3 items (Successful: 2, Warnings: 0, Errors: 1, Cancel: 0)",
      "2|1|2|Item 2|Critical Error: boom"}},
    {"master ok", {"1|-1|0|Probe Master|Processed: 1 item (Successful: 1, Warnings: 0, Errors: 0, Cancel: 0)"}},
    {"master fail,fail",
     {"1|-1|2|Probe Master|Processed: 2 items (Successful: 0, Warnings: 0, Errors: 2, Cancel: 0)",
      "2|1|2|Item 1|Critical Error: boom", "3|1|2|Item 2|Critical Error: boom"}},
    {"master", {"1|-1|0|Probe Master|Processed: 0 items (Successful: 0, Warnings: 0, Errors: 0, Cancel: 0)"}},
    {"composite fail,ok:1",
     {"1|-1|2|Probe Composite|Some errors took place during operation execution. See child nodes for details.",
      "2|1|2|Step 1|Critical Error: boom"}},
    {"composite fail,ok:2",
     {"1|-1|0|Probe Composite|The operation was completed successfully.", "2|1|1|Step 1|Critical Error: boom"}},
    {"composite ok,ok:2,ok", {}},
    {"cap 2", {"started: 5", "peak running: 2"}},
    {"cap 0", {"started: 5", "peak running: 5"}},
    {"cap", {"started: 5", "peak running: 5"}},
    {"fair", {"start order: A1 B1 A2 B2 A3 B3"}},
    {"busy",
     {"1|-1|0|Probe Master|Processed: 5 items (Successful: 5, Warnings: 0, Errors: 0, Cancel: 0)", "state: busy",
      "state: idle"}},
    {"canceled", {"1|-1|3|Probe Command|" + canceled, "command threads: 1"}},
    {"stop-accepting", {"returned: yes", "freed: yes"}},
    {"stop-accepting master",
     {"1|-1|1|Probe Master|Processed: 3 items (Successful: 1, Warnings: 0, Errors: 0, Cancel: 2)",
      "2|1|3|Item 2|" + canceled, "3|1|3|Item 3|" + canceled}},
    {"progress", {"percent: 40 20 70", "Executing 3 Tasks...", "Executing 1 Task..."}},
    {"timer",
     {"1|-1|2|Refresh Timer|Critical Error: tick failed", "2|-1|2|Refresh Timer|Critical Error: tick failed",
      "3|-1|2|Refresh Timer|Critical Error: tick failed", "Object must support ITimerListener interface.",
      "second listener calls: 0"}},
    {"threads",
     {"1|-1|2|Command Execution|A critical error has occured during 'TProbeRunnable' runnable execution: boom.",
      "Sync run failed. Thread Executer was not found.",
      "Unregister thread context failed. Thread Context was not found.",
      "Get DB context failed. Thread context was not found.", "after execute: yes"}},
    {"abandon 900", {"sleeps: 4", "executers left: 0", "exit code: 170"}},
    {"release", {"returned: yes"}},
};

class OperationsProbeTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(OperationsProbeTest, PrintsTheExpectedLogAndLines) {
  // Arguments are split on single spaces, so "master ok,fail,ok" reaches the probe as two
  // arguments.
  const ProgramRun run = Start(QStringLiteral(FRAMEWORK_PROBE), QString::fromLatin1(GetParam().args).split(QLatin1Char(' ')));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.lines, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, OperationsProbeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ProbeCase>& info) {
                           QString name = QString::fromLatin1(info.param.args);
                           // Every character other than a letter or digit becomes an underscore,
                           // so "master ok,fail,ok" is named master_ok_fail_ok and "cap 0" stays
                           // distinct from "cap".
                           name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
                           return name.toStdString();
                         });

TEST(OperationsProbeSettingsTest, CapWithoutANumberFollowsTheStoredHyperThreadsCount) {
  test::TempFolder machine("dusklane-ops");
  // Both runs share one machine folder: the first stores HyperThreadsCount 2 through the prefs
  // command, and the second reads it.
  const ProgramRun set = Start(QStringLiteral(FRAMEWORK_PROBE),
                               {QStringLiteral("prefs"), QStringLiteral("set"), QStringLiteral("Hyper Threading"),
                                QStringLiteral("HyperThreadsCount"), QStringLiteral("2")},
                               machine);
  ASSERT_EQ(set.exitCode, 0) << set.lines.join('\n').toStdString();
  const ProgramRun cap = Start(QStringLiteral(FRAMEWORK_PROBE), {QStringLiteral("cap")}, machine);
  EXPECT_EQ(cap.exitCode, 0);
  // "cap" without a number follows the stored value, so the peak is 2, not the 5 of a fresh
  // folder.
  EXPECT_EQ(cap.lines, (QStringList{QStringLiteral("started: 5"), QStringLiteral("peak running: 2")}));
}

TEST(OpsBenchTest, SmallRunPrintsEveryFigureAndPasses) {
  const ProgramRun run = Start(QStringLiteral(OPS_BENCH), {QStringLiteral("--commands"), QStringLiteral("200")});
  EXPECT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
  const QStringList shapes = {
      QStringLiteral("^commands: 200$"),
      QStringLiteral("^hyper threads: 25$"),
      QStringLiteral("^peak running: ([1-9]|1[0-9]|2[0-5])$"),
      QStringLiteral("^elapsed ms: \\d+$"),
      QStringLiteral("^commands per second: \\d+$"),
      QStringLiteral("^process cpu per command us: \\d+\\.\\d \\(the commands' own work 0\\.0\\)$"),
      QStringLiteral("^overhead per command us: \\d+\\.\\d$"),
      QStringLiteral("^idle cpu ms per s: \\d+\\.\\d\\d$"),
      QStringLiteral("^Processed: 200 items \\(Successful: 200, Warnings: 0, Errors: 0, Cancel: 0\\)$"),
      QStringLiteral("^goal: overhead per command us < 20 at 10000 commands and 25 hyper threads: not this run$"),
  };
  // With 200 commands and no work, the bench prints exactly these ten lines; no peak-goal line
  // appears, because it is printed only for runs with work.
  ASSERT_EQ(run.lines.size(), shapes.size()) << run.lines.join('\n').toStdString();
  // Each line is checked against its pattern in order. The peak must be between 1 and the 25 hyper
  // threads.
  for (int i = 0; i < shapes.size(); ++i)
    EXPECT_TRUE(QRegularExpression(shapes[i]).match(run.lines[i]).hasMatch()) << run.lines[i].toStdString();
}

}  // namespace
