// The single-instance rule in this process, and the start-up steps that may
// fail without ending it.
#include <gtest/gtest.h>

#include <QStringList>

#include "DusklaneStartup_Unit.h"
#include "Exception_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TestFolders.h"

namespace {

// "RUNONCE_" (8 characters) is put in front and backslashes become dots; with 300 characters in,
// the result is 276 characters long, 268 from the name.
TEST(SingleInstance, NameOfTheKey) {
  EXPECT_EQ(InstanceSemaphoreName(QStringLiteral("Quorlin Dusklane5")), QStringLiteral("RUNONCE_Quorlin Dusklane5"));
  EXPECT_EQ(InstanceSemaphoreName(QStringLiteral("A\\B\\C")), QStringLiteral("RUNONCE_A.B.C"));
  EXPECT_EQ(InstanceSemaphoreName(QString(300, QLatin1Char('x'))).size(), 8 + 268);
}

// The first call finds no holder and reports false; a second call made while it still holds
// reports true; after ReleaseInstance the name is free again, and the last release leaves it free
// for other tests.
TEST(SingleInstance, TheFirstHolderKeepsLaterStartsOut) {
  test::ScopedMachineRoot root;
  EXPECT_FALSE(IsInstanceRunning(QStringLiteral("Quorlin Dusklane5"), false));
  EXPECT_TRUE(IsInstanceRunning(QStringLiteral("Quorlin Dusklane5"), true));
  ReleaseInstance();
  EXPECT_FALSE(IsInstanceRunning(QStringLiteral("Quorlin Dusklane5"), false));
  ReleaseInstance();
}

// An application object with a log that records, for the steps' entries.
class TLogOnlyApplication : public TBaseApplication {
 public:
  // Records each entry as "kind|operation|message|parent" and returns the new count, so the first
  // entry gets id 1.
  class TRecordingLog : public TBaseLogManager {
   public:
    int Log(const QString& Operation, const QString& Message, TCmdResultCode Kind, int ParentID) override {
      // arg(Operation, Message) fills %2 and %3 in one call.
      Entries.append(QStringLiteral("%1|%2|%3|%4").arg(int(Kind)).arg(Operation, Message).arg(ParentID));
      return int(Entries.size());
    }
    QStringList Entries;
  };
  TLogOnlyApplication() {
    // The recording log is installed before SetApplication, so steps that log through the current
    // application reach it.
    LogManager = std::make_unique<TRecordingLog>();
    SetApplication(this);
  }
  // Clears the current application so later tests do not reach a destroyed object.
  ~TLogOnlyApplication() override { SetApplication(nullptr); }
  QStringList& Entries() { return static_cast<TRecordingLog*>(LogManager.get())->Entries; }

 protected:
  std::unique_ptr<TAbstractAppRegistryManager> CreateRegistryManager() override { return nullptr; }
};

// The tray icon's step: its failure is an error of "System Tray" and the
// start goes on; a step that runs through logs nothing.
TEST(TolerantStartupStep, AFailureIsLoggedUnderItsOperationAndTheStartGoesOn) {
  TLogOnlyApplication app;
  const QString message = QStringLiteral("The application failed to integrate into the system tray. %1.");
  bool ran = false;
  // A step that returns normally has run and leaves no entry.
  RunTolerantStartupStep(QStringLiteral("System Tray"), message, [&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(app.Entries().isEmpty());
  // The Exception's text fills %1 in the message, giving "...No notification area." with parent
  // -1.
  EXPECT_NO_THROW(RunTolerantStartupStep(QStringLiteral("System Tray"), message,
                                         [] { throw Exception(QStringLiteral("No notification area")); }));
  // A thrown value that is not an Exception is caught as well; its text is not fixed, so only the
  // start of the entry is checked.
  EXPECT_NO_THROW(RunTolerantStartupStep(QStringLiteral("System Tray"), message, [] { throw 42; }));
  ASSERT_EQ(app.Entries().size(), 2);
  EXPECT_EQ(app.Entries()[0],
            QStringLiteral("%1|System Tray|The application failed to integrate into the system tray. No notification "
                           "area.|-1")
                .arg(int(crcError)));
  EXPECT_TRUE(app.Entries()[1].startsWith(QStringLiteral("%1|System Tray|The application failed to integrate into "
                                                         "the system tray. ")
                                               .arg(int(crcError))))
      << app.Entries()[1].toStdString();
}

}  // namespace
