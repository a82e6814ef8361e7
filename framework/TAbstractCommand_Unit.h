// Commands: runnables with a name, a progress monitor, a result that no
// failure escapes, sub-commands and a queue name; and the two generic
// compositions, the composite and the master command.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "TAbstractProgressMonitor_Unit.h"
#include "TAbstractRunnable_Unit.h"
#include "TCmdResultCode_Unit.h"
#include "win/Handles.h"

class TCMDResult {
 public:
  TCMDResult(TCmdResultCode Code, const QString& Message) : Message(Message), Code(Code), Assigned(true) {}

  bool IsSuccess() const { return Code == crcSuccess; }
  TCmdResultCode GetCode() const { return Code; }
  void Assign(const TCMDResult& Other) {
    Code = Other.Code;
    Message = Other.Message;
    Assigned = true;
  }
  void SetResult(TCmdResultCode NewCode, const QString& NewMessage) {
    Code = NewCode;
    Message = NewMessage;
    Assigned = true;
  }
  void SetCode(TCmdResultCode NewCode) {
    Code = NewCode;
    Assigned = true;
  }

  QString Message;
  TCmdResultCode Code;
  bool Assigned;
};

// The two results shared by the whole program, recognised by identity and
// never freed by a command.
extern TCMDResult* const CmdResultSuccess;
extern TCMDResult* const CmdResultCanceled;
bool IsSharedResult(const TCMDResult* Result);

TCMDResult* CreateCmdResult(TCmdResultCode Code, const QString& Message);
TCMDResult* CreateCmdResultSysError(TCmdResultCode Code, const QString& Message, DWORD OSError);
TCMDResult* CreateCmdResultSysErrorEx(TCmdResultCode Code, const QString& Message, const QString& Details,
                                      DWORD OSError);

// The run conditions a composite reads from its children.
constexpr std::uint8_t rcAlways = 0;
constexpr std::uint8_t rcAfterSuccess = 1;
constexpr std::uint8_t rcAfterError = 2;

class TAbstractCommand : public TAbstractRunnable {
 public:
  explicit TAbstractCommand(const QString& Name, const QString& QueueName = QString());
  ~TAbstractCommand() override;

  void BeforeExecute() override {}
  // Runs DoExecute; every failure becomes an Error result.
  void Execute() override;
  // Reports to the parent, or, at the top, logs the tree and frees the command.
  void AfterExecute() override;
  TRunnableExecuter* GetExecuter() override;
  // A failed BeforeExecute on an executer thread is the command's Error result.
  bool BeforeExecuteFailed(const QString& Message) override;

  // True sends the command to the capped dispatcher of the operations manager.
  virtual bool UsesLimitedExecuter() = 0;
  virtual bool AddSubCommand(TAbstractCommand* Command);
  virtual TCMDResult* GetResult() { return &Result; }
  virtual void BeforeFinish() {}
  virtual void SubCommandFinished(TAbstractCommand*) {}
  // The work: a new result, which Execute frees, or a shared one.
  virtual TCMDResult* DoExecute() = 0;
  virtual void SetProgress(const QString& Text, double Percent) { ProgressMonitor->SetProgress(Text, Percent); }
  virtual bool NeedsLogging();

  void LogResult(int ParentID);
  QString GetQueueName();
  bool HasParent() const { return Parent != nullptr; }
  bool HasVisibleProgress();
  bool IsCanceled() const { return ProgressMonitor->IsCanceled(); }
  void SetLogSuccess(bool Flag);
  void SetParent(TAbstractCommand* Value);
  TCmdProgressMonitor* GetProgressMonitor() const { return ProgressMonitor; }
  TAbstractCommand* GetParent() const { return Parent; }

  std::vector<TAbstractCommand*> SubCommands;
  bool VisibleProgress = false;
  QString Name;
  // Bit n set: results of code n are logged.
  std::uint8_t LogSet;
  TCMDResult Result;
  QString QueueName;
  std::uint8_t RunCondition = rcAfterSuccess;

 private:
  TAbstractCommand* Parent = nullptr;
  TCmdProgressMonitor* ProgressMonitor;
};

// Runs its children one after another in its own thread, each under its run condition.
class TCompositeCommand : public TAbstractCommand {
 public:
  using TAbstractCommand::TAbstractCommand;

  bool UsesLimitedExecuter() override;
  TCMDResult* GetResult() override;
  TCMDResult* DoExecute() override;

  void AddCommand(TAbstractCommand* Command, std::uint8_t Condition);
};

// Prepares one child per item, hands them all to the operations manager,
// waits for them and sums their results up.
class TAbstractMasterCommand : public TAbstractCommand {
 public:
  explicit TAbstractMasterCommand(const QString& Name);
  ~TAbstractMasterCommand() override;

  bool UsesLimitedExecuter() override { return false; }
  void SubCommandFinished(TAbstractCommand* Command) override;
  TCMDResult* DoExecute() override;

  virtual void BeforeStartChild(TAbstractCommand*) {}
  // Adds the children; CmdResultSuccess when the work may go on.
  virtual TCMDResult* PrepareChildren() = 0;

 private:
  HANDLE CompletionEvent;
  int FinishedCount = 0;
  TLock CountLock;
};
