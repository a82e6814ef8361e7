// The action factory: which master command, parameter object and machine
// command each action type gets, what it refuses before anything exists,
// and how the agent's answer becomes the machine's result.
#include <gtest/gtest.h>

#include "ActionsTestSupport.h"
#include "Exception_Unit.h"
#include "TShutdownCommandFactory_Unit.h"
#include "TShutdownCommands_Unit.h"
#include "TestFolders.h"

namespace {

// Returns the message of the Exception thrown by f, or a fixed text so a comparison shows that
// nothing was thrown; exceptions of other types propagate.
template <typename F>
QString Raised(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.GetMessage();
  }
  return QStringLiteral("(nothing raised)");
}

// Members are built in order: the machine root, the server, then the factory, and they are torn
// down in reverse; pc11 has a MAC address.
class ShutdownCommandFactory : public ::testing::Test {
 protected:
  test::ScopedMachineRoot machine;
  test::ServerScope server;
  TShutdownCommandFactory factory;
  test::TTestMachine pc11{QStringLiteral("PC11"), QStringLiteral("00-11-22-33-44-55")};
};

TEST_F(ShutdownCommandFactory, EachActionTypeGetsItsParametersMasterAndMachineCommand) {
  TShutdownParams shutdown;
  TSendMessageParams message;
  struct Case {
    std::int32_t type;
    const TBaseTaskParams* source;
    const char* params;  // class of the parameter object, "" for none
    bool wol;
  };
  // Types 0 through 10, one each. Type 4 gets no parameter object, Abort (5) gets one even with no
  // source, and only type 6 gets the WOL master command.
  for (const Case& c : {Case{0, &shutdown, "TShutdownActionParams", false},
                        Case{1, &shutdown, "TShutdownActionParams", false},
                        Case{2, &shutdown, "TShutdownActionParams", false},
                        Case{3, &shutdown, "TPendingShutdownActionParams", false},
                        Case{7, &shutdown, "TPendingShutdownActionParams", false},
                        Case{8, &shutdown, "TPendingShutdownActionParams", false},
                        Case{9, &shutdown, "TPendingShutdownActionParams", false},
                        Case{4, nullptr, "", false},
                        Case{10, &message, "TSendMessageActionParams", false},
                        Case{5, nullptr, "TAbortActionParams", false},
                        Case{6, &shutdown, "TSendWOLActionParams", true}}) {
    SCOPED_TRACE(c.type);
    std::unique_ptr<TBaseActionMasterCommand> master(factory.CreateMasterCommand(
        QStringLiteral("Run"), c.type, c.source ? TActionParamsSource(c.source) : TActionParamsSource(),
        QStringLiteral("S")));
    ASSERT_TRUE(master);
    EXPECT_EQ(dynamic_cast<TWOLActionMasterCommand*>(master.get()) != nullptr, c.wol);
    TBaseActionParams* params = master->GetParams();
    if (*c.params == '\0') {
      EXPECT_EQ(params, nullptr);
    } else {
      ASSERT_NE(params, nullptr);
      // typeid names are implementation-specific and may be mangled, so the class name is searched
      // for, not compared.
      const std::string name = typeid(*params).name();
      EXPECT_NE(name.find(c.params), std::string::npos) << name;
    }
    // An Abort built without a source aborts code 0.
    if (auto* abort = dynamic_cast<TAbortActionParams*>(params)) {
      EXPECT_EQ(abort->CodeToAbort, 0);
    }

    // params is null for type 4, and the machine command is still built.
    std::unique_ptr<TAbstractCommand> command(factory.CreateMachineCommand(c.type, QStringLiteral("S"), &pc11, params));
    ASSERT_TRUE(command);
    // back() needs SubCommands to be non-empty; the last entry is the step that talks to the
    // agent.
    TAbstractCommand* last = command->SubCommands.back();
    if (c.type == atAbort) {
      EXPECT_NE(dynamic_cast<TAbortServiceCommand*>(command.get()), nullptr);
      EXPECT_NE(dynamic_cast<TAbortWendralAction*>(last), nullptr);
      EXPECT_EQ(last->Name, QStringLiteral("Abort"));
    } else if (c.type == atWakeOnLAN) {
      EXPECT_NE(dynamic_cast<TSendWOLCommand*>(command.get()), nullptr);
      EXPECT_EQ(command->SubCommands.size(), 1u);
      EXPECT_NE(dynamic_cast<TSendWOLAction*>(last), nullptr);
    } else {
      EXPECT_NE(dynamic_cast<TExecuteServiceCommand*>(command.get()), nullptr);
      EXPECT_NE(dynamic_cast<TExecuteWendralAction*>(last), nullptr);
      // The step is named from ActionTypeNames, indexed by the action type.
      EXPECT_EQ(last->Name, QString::fromStdU16String(ActionTypeNames[c.type]));
    }
    // Each machine command takes the machine's name.
    EXPECT_EQ(command->Name, QStringLiteral("PC11"));
  }
}

TEST_F(ShutdownCommandFactory, RefusesBeforeAnythingExists) {
  // 11 and -1 lie on either side of the supported types 0 through 10, and the message echoes the
  // number.
  EXPECT_EQ(Raised([&] { factory.CreateMasterCommand(QStringLiteral("Run"), 11, TActionParamsSource(), QString()); }),
            QStringLiteral("Action type 11 is not supported."));
  EXPECT_EQ(Raised([&] { factory.CreateMasterCommand(QStringLiteral("Run"), -1, TActionParamsSource(), QString()); }),
            QStringLiteral("Action type -1 is not supported."));
  TSendMessageParams message;
  // A message parameter source does not fit a shutdown action.
  EXPECT_EQ(Raised([&] { factory.CreateMasterCommand(QStringLiteral("Run"), atShutdown, &message, QString()); }),
            QStringLiteral("Cannot initialize action parameters. Initialization class is invalid."));
  TCMDResult result(crcSuccess, QString());
  EXPECT_EQ(Raised([&] {
              // A parameter object of a class the factory does not know is refused with that
              // class's name.
              factory.CreateMasterCommand(QStringLiteral("Run"), atShutdown, TActionParamsSource::OfObject(result),
                                          QString());
            }),
            QStringLiteral("Action parameters object class 'TCMDResult' is not supported."));
}

// The last step with a scripted agent answer.
class TAnsweredAction : public TBaseWendralAction {
 public:
  // The step is named "Shutdown" under session "S".
  TAnsweredAction(IWendralControllerProvider* Controller, IRemoteConnectionDataProvider* Connection)
      : TBaseWendralAction(QStringLiteral("Shutdown"), Controller, Connection, QStringLiteral("S")) {}
  // Returns an answer built from the public fields below, or throws when Raise is set, so each
  // case sets the fields before Execute.
  std::unique_ptr<TWendralResult> RunAgentCommand() override {
    if (Raise) throw Exception(QStringLiteral("The agent did not answer."));
    auto answer = std::make_unique<TWendralResult>();
    answer->Severity = Severity;
    answer->ResultCode = Code;
    answer->ErrorMessage = Message;
    return answer;
  }
  std::uint8_t Severity = 0;
  DWORD Code = 0;
  QString Message;
  bool Raise = false;
};

class TNoController : public IWendralControllerProvider {
 public:
  // The scripted RunAgentCommand never asks for a controller, so null serves.
  TWendralController* GetController() override { return nullptr; }
};

class TConnectionOf : public IRemoteConnectionDataProvider {
 public:
  explicit TConnectionOf(IRemoteMachine* Machine) : Connection(Machine) {}
  // Returns its own member, so the provider must outlive any action that uses it.
  TRemoteConnection* GetConnection() override { return &Connection; }
  TRemoteConnection Connection;
};

TEST_F(ShutdownCommandFactory, AgentAnswersBecomeTheMachinesResult) {
  TNoController controller;
  TConnectionOf connection(&pc11);
  struct Case {
    std::uint8_t severity;
    DWORD code;
    const char* message;
    TCmdResultCode result;
    const char* text;
  };
  // Severity 0 gives Success with a fixed text, whatever the agent said. Severity 1 gives a
  // Warning, and 2 or 3 give an Error, each in the agent's words, except for code 0xD2001005,
  // which is replaced by a text naming the machine, 'PC11', at either severity.
  for (const Case& c :
       {Case{0, 0, "", crcSuccess, "The operation was completed successfully."},
        Case{1, 0xD3003001u, "Operation was canceled by user.", crcWarning, "Operation was canceled by user."},
        Case{1, 0xD2001005u, "busy", crcWarning, "The operation is already initiated on the 'PC11' Machine."},
        Case{2, 0xD2001005u, "busy", crcError, "The operation is already initiated on the 'PC11' Machine."},
        Case{2, 5, "Access is denied.", crcError, "Access is denied."},
        Case{3, 1, "Gone.", crcError, "Gone."}}) {
    SCOPED_TRACE(c.text);
    // A new action for each case keeps one result from carrying into the next.
    TAnsweredAction action(&controller, &connection);
    action.Severity = c.severity;
    action.Code = c.code;
    action.Message = QString::fromLatin1(c.message);
    action.Execute();
    EXPECT_EQ(action.Result.Code, c.result);
    EXPECT_EQ(action.Result.Message, QString::fromLatin1(c.text));
  }
  TAnsweredAction failing(&controller, &connection);
  failing.Raise = true;
  // Execute does not let the exception out; it becomes an Error carrying the exception's message.
  failing.Execute();
  EXPECT_EQ(failing.Result.Code, crcError);
  EXPECT_EQ(failing.Result.Message, QStringLiteral("The agent did not answer."));
}

}  // namespace
