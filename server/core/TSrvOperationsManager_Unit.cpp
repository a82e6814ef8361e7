#include "TSrvOperationsManager_Unit.h"

#include <memory>
#include <utility>

#include "ActionParams_Unit.h"
#include "Exception_Unit.h"
#include "StringUtils_Unit.h"
#include "TAutoClearLog_Unit.h"
#include "TCallThreadScope_Unit.h"
#include "TCleanUpCommand_Unit.h"
#include "TEnumerateNetworkCommand_Unit.h"
#include "TGetMacAddressCommands_Unit.h"
#include "TNetworkManager_Unit.h"
#include "TNetworkTreeCommands_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TOperationsPayloads_Unit.h"
#include "TOwnedMachinesCommands_Unit.h"
#include "TPrefGroupBalloonNotifications_Unit.h"
#include "TProgressManager_Unit.h"
#include "TRunStartRefusal_Unit.h"
#include "TSrvProgressVisualizer_Unit.h"
#include "TStatusNotifications_Unit.h"
#include "TaskParams_Unit.h"
#include "com/ComArguments.h"
#include "com/ComErrors.h"
#include "com/OleVariant.h"

namespace {

TOperationsManager& Operations() {
  TOperationsManager* Manager = TOperationsManager::Instance();
  if (!Manager) throw Exception(QStringLiteral("The operations manager does not exist."));
  return *Manager;
}

TNetworkManager& Network() {
  TNetworkManager* Manager = GetNetworkManager();
  if (!Manager) throw Exception(QStringLiteral("The network manager does not exist."));
  return *Manager;
}

// Queues Command; with Wait, returns once it has run.
void Queue(TAbstractCommand* Command, bool Wait = false) {
  TOperationsManager* Manager = TOperationsManager::Instance();
  if (!Manager) {
    delete Command;
    throw Exception(QStringLiteral("The operations manager does not exist."));
  }
  Manager->ExecuteOperation(Command, Wait);
}

// A command whose outcome outlives it, for a caller that waits for it: the
// outcome is copied as the command is freed, before the end of its run
// lets the caller go.
template <typename TCommand>
class TOutcomeKept : public TCommand {
 public:
  template <typename... TArgs>
  explicit TOutcomeKept(TCMDResult& Outcome, TArgs&&... Args)
      : TCommand(std::forward<TArgs>(Args)...), Outcome(Outcome) {}
  ~TOutcomeKept() override { Outcome = this->Result; }

 private:
  TCMDResult& Outcome;
};

// Queues a TCommand made of Args, waits until it has run and answers an
// error it ended with: with Refusal's text (a refusal of what the caller
// asked for) as E_ARGUMENT_REFUSED, any other as E_FAIL, with the command's
// words. Success, a warning, a cancel and a command the stopping server
// never ran answer S_OK, as before.
template <typename TCommand, typename... TArgs>
void QueueAndAnswer(const QString& Refusal, TArgs&&... Args) {
  TCMDResult Outcome(crcSuccess, QString());
  Queue(new TOutcomeKept<TCommand>(Outcome, std::forward<TArgs>(Args)...), true);
  if (!Outcome.Assigned || Outcome.Code != crcError) return;
  if (!Refusal.isEmpty() && Outcome.Message == Refusal) RefuseArgument(Outcome.Message);
  throw EOleSysError(Outcome.Message, E_FAIL);
}

// The entries of an id list in its order; ids that name no entry are skipped.
QList<TAbstractNetEntry*> ReadEntries(const QVariant& Data) {
  const QList<std::int32_t> IDs = ReadIdList(Data);
  QList<TAbstractNetEntry*> Entries;
  TNetworkManager& Manager = Network();
  for (std::int32_t ID : IDs)
    if (TAbstractNetEntry* Entry = Manager.FindEntryByID(ID)) Entries.append(Entry);
  return Entries;
}

// The links of Model named by an id list; ids that name no link are skipped.
QList<TLinkTreeNode*> ReadLinks(const QVariant& Data, TLinksNetworkModel* Model) {
  const QList<std::int32_t> IDs = ReadIdList(Data);
  QList<TLinkTreeNode*> Links;
  for (std::int32_t ID : IDs)
    if (TLinkTreeNode* Link = Model->FindLinkByID(ID)) Links.append(Link);
  return Links;
}

// The longest base name of a group of machines (the name of each machine
// stays within what an entry keeps).
constexpr int MachineMaskLength = 73;

// A group's name, as an entry keeps it.
void CheckGroupName(const QString& Name) { CheckTextArgument(Name, NodeNameLength); }

IShutdownCommandProvider& Factory() {
  IShutdownCommandProvider* Provider = ShutdownCommandProvider();
  if (!Provider) throw Exception(QStringLiteral("The action factory does not exist."));
  return *Provider;
}

}  // namespace

TSrvOperationsManager::TSrvOperationsManager(ITypeLib* TypeLib)
    : TAutoIntfObjectWithCallbacks(TypeLib, ISrvOperationsManager::Iid),
      ProgressVisualizer(NewInterfacedObject<TSrvProgressVisualizer>(TypeLib)),
      Visualizer(static_cast<TSrvProgressVisualizer*>(ProgressVisualizer.Get())) {
  RegisterCallbackInterface(ISrvOperationsManagerEvents::Iid);
  RegisteredWith = TProgressManager::Instance();
  if (RegisteredWith) RegisteredWith->AddVisualizer(Visualizer);
}

TSrvOperationsManager::~TSrvOperationsManager() {
  // A progress manager freed before this object has let go of the visualizer.
  if (RegisteredWith && RegisteredWith == TProgressManager::Instance()) RegisteredWith->RemoveVisualizer(Visualizer);
}

void TSrvOperationsManager::OperationsStateChanged(bool Running) {
  const LONG State = Running ? 1 : 0;
  Broadcast(ISrvOperationsManagerEvents::Iid, [State](IUnknown* Sink) {
    ComPtr<ISrvOperationsManagerEvents> Events;
    OleCheck(Sink->QueryInterface(ISrvOperationsManagerEvents::Iid, reinterpret_cast<void**>(&Events)));
    OleCheck(Events->OnOperationsStateChanged(State));
  });
}

HRESULT TSrvOperationsManager::GetProgressVisualizer(ISrvProgressVisualizer** APrVisualizer) {
  if (!APrVisualizer) return E_POINTER;
  *APrVisualizer = ProgressVisualizer.Get();
  (*APrVisualizer)->AddRef();
  return S_OK;
}

HRESULT TSrvOperationsManager::RunTest() {
  Queue(new TTestMasterCommand(QStringLiteral("Server Test Command")));
  return S_OK;
}

HRESULT TSrvOperationsManager::CMD_ClearLog() {
  Queue(new TClearLogCommand());
  return S_OK;
}

HRESULT TSrvOperationsManager::CMD_AddMachines(const QString& ADomainName, const QVariant& AMachineNames) {
  CheckGroupName(ADomainName);
  const QStringList Names = ReadNameList(AMachineNames);
  Queue(new TAddMachinesToDomainCommand(ADomainName.trimmed(), Names));
  return S_OK;
}

HRESULT TSrvOperationsManager::CMD_AddMachinesViaIP(const QString& ADomainName, LONG AIpFrom, LONG AIpTo) {
  CheckGroupName(ADomainName);
  Queue(new TAddMachinesIPRangeCommand(ADomainName.trimmed(), static_cast<std::uint32_t>(AIpFrom),
                                       static_cast<std::uint32_t>(AIpTo)));
  return S_OK;
}

HRESULT TSrvOperationsManager::CMD_AddMachinesByMask(const QString& ADomainName, const QString& AMask, LONG AFrom,
                                                     LONG ATo, LONG ADigitsNumber, LONG AAddLeadingZeros) {
  CheckGroupName(ADomainName);
  CheckTextArgument(AMask, MachineMaskLength);
  Queue(new TAddMachinesGroupCommand(ADomainName.trimmed(), AMask.trimmed(), AFrom, ATo, ADigitsNumber,
                                     AAddLeadingZeros != 0));
  return S_OK;
}

HRESULT TSrvOperationsManager::CMD_DeleteFromNB(const QVariant& ALinks) {
  const QList<TLinkTreeNode*> Links = ReadLinks(ALinks, Network().GetMachineTreeModel());
  if (!Links.isEmpty()) Queue(new TDeleteNetworkLinksCommand(Links));
  return S_OK;
}

HRESULT TSrvOperationsManager::CMD_DeleteFromCG(const QVariant& ALinks) {
  const QList<TLinkTreeNode*> Links = ReadLinks(ALinks, Network().GetCustomGroupingModel());
  if (!Links.isEmpty()) Queue(new TDeleteNetworkLinksCommand(Links));
  return S_OK;
}

// Null (an empty payload travels as Null) is the whole network.
HRESULT TSrvOperationsManager::CMD_EnumerateNetwork(const QVariant& ADomains) {
  CheckStreamArgument(ADomains);
  TOleSerializationStream Stream;
  Stream.LoadFromVariant(ADomains);
  if (Stream.GetSize() == 0)
    Queue(new TEnumerateNetworkCommand());
  else
    Queue(new TEnumerateNetworkCommand(ReadNameList(ADomains)));
  return S_OK;
}

HRESULT TSrvOperationsManager::CMD_ClearNetworkBrowser() {
  Queue(new TClearNetworkLinksModelCommand(Network().GetMachineTreeModel()));
  return S_OK;
}

HRESULT TSrvOperationsManager::CMD_ClearCustomGrouping() {
  Queue(new TClearNetworkLinksModelCommand(Network().GetCustomGroupingModel()));
  return S_OK;
}

// The parent is a folder's name or a custom-grouping link's id.
HRESULT TSrvOperationsManager::CMD_AddToCustomGrouping(const QVariant& AParent, const QVariant& AMachines) {
  if (VarType(AParent) == varOleStr)
    CheckGroupName(AParent.toString());
  else if (VarType(AParent) != varInteger)
    RefuseArgument(QStringLiteral("A folder name or a link id was expected."));
  const QList<TAbstractNetEntry*> Entries = ReadEntries(AMachines);
  Queue(new TAddToCustomGroupingCommand(AParent, Entries));
  return S_OK;
}

HRESULT TSrvOperationsManager::CMD_CleanUp(const QVariant& AMachines) {
  const QList<TAbstractNetEntry*> Entries = ReadEntries(AMachines);
  Queue(new TOwnedMachinesMaster<TNetworkMachinesCleanUpMasterCommand>(Entries));
  return S_OK;
}

HRESULT TSrvOperationsManager::CMD_Refresh(const QVariant& AMachines) {
  const QList<TAbstractNetEntry*> Entries = ReadEntries(AMachines);
  Queue(new TOwnedMachinesMaster<TCollectMachinesDataMasterCommand>(Entries, QStringLiteral("Retrieve MAC Address")));
  return S_OK;
}

HRESULT TSrvOperationsManager::CMD_SetCredentials(LONG AEntryID, const QString& AUserName, LONG AUpdatePassword,
                                                  const QString& AUserPassword) {
  CheckTextArgument(AUserName, NetEntryUserNameLength);
  CheckTextArgument(AUserPassword, NetEntryPasswordLength);
  TAbstractNetEntry* Entry = Network().FindEntryByID(AEntryID);
  if (!Entry) return S_OK;
  const QString Password = AUpdatePassword != 0 ? AUserPassword : Entry->GetStoredPassword();
  Queue(new TSetCredentialsCommand(Entry->GetID(), AUserName, Password));
  return S_OK;
}

HRESULT TSrvOperationsManager::CMD_AddToMachineQueue(LONG AEventSrvID, const QVariant& AMachines,
                                                     LONG AWaitForCompletion) {
  TCallThreadScope Scope;
  const QList<TAbstractNetEntry*> Entries = ReadEntries(AMachines);
  if (!IsTaskInOpenDatabase(AEventSrvID)) RefuseArgument(NoSuchTaskMessage(AEventSrvID));
  // The command looks at the task again in its turn: a caller that waits
  // hears of a task deleted meanwhile as of one that was never there.
  if (AWaitForCompletion != 0)
    QueueAndAnswer<TAddToMachineQueueCommand>(NoSuchTaskMessage(AEventSrvID), AEventSrvID, Entries);
  else
    Queue(new TAddToMachineQueueCommand(AEventSrvID, Entries));
  return S_OK;
}

HRESULT TSrvOperationsManager::CMD_RemoveFromMachineQueue(LONG AEventSrvID, const QVariant& AMachines,
                                                          LONG AWaitForCompletion) {
  const QList<TAbstractNetEntry*> Entries = ReadEntries(AMachines);
  TNetworkManager& Manager = Network();
  QList<TLinkTreeNode*> Links;
  TMachineQueuesController* Queues = Manager.GetMachineQueues();
  Queues->Lock();
  try {
    if (TMachineQueueNetworkModel* QueueModel = Manager.FindMachineQueue(AEventSrvID)) {
      for (TAbstractNetEntry* Entry : Entries)
        if (TLinkTreeNode* Link = Entry->FindLink(QueueModel->GetLinkView())) Links.append(Link);
    }
  } catch (...) {
    Queues->Unlock();
    throw;
  }
  Queues->Unlock();
  if (Links.isEmpty()) return S_OK;
  if (AWaitForCompletion != 0)
    QueueAndAnswer<TDeleteNetworkLinksCommand>(QString(), Links);
  else
    Queue(new TDeleteNetworkLinksCommand(Links));
  return S_OK;
}

HRESULT TSrvOperationsManager::IsOperationsRunning(LONG* AResult) {
  if (!AResult) return E_POINTER;
  *AResult = Operations().IsBusy() ? 1 : 0;
  return S_OK;
}

HRESULT TSrvOperationsManager::CMD_ExecuteRemoteAction(const QVariant& AActionData, const QVariant& AMachines) {
  TCallThreadScope Scope;
  const QList<TAbstractNetEntry*> Entries = ReadEntries(AMachines);
  const TActionPayload Action = ReadActionPayload(AActionData);
  const std::int32_t ActionType = Action.ActionType;

  // A type outside the action types is refused by the factory.
  const QString Caption = IsValidActionType(ActionType) ? QString::fromUtf16(ActionTypeNames[ActionType]) : QString();
  std::unique_ptr<TBaseActionMasterCommand> Master(
      Factory().CreateMasterCommand(Caption, ActionType, TActionParamsSource(Action.Params.get()), CreateGUIDString()));
  SetActionMachines(Master.get(), Entries, true);
  // Before the balloon reporter: a run refused while the data database's
  // folder is away shows its refusal alone, not a start balloon first.
  Master->AddStatusReporter(new TDataFolderRunCheck);
  TEmailNotificationParams Email;
  GetEmailNotificationSettings(Action.Email, Email);
  if (Email.Enable) Master->AddStatusReporter(new TEmailStatusReporter(Email));
  if (const int Flags = GetBalloonNotificationFlags(true)) Master->AddStatusReporter(new TTrayStatusReporter(Caption, Flags));
  Queue(Master.release());
  return S_OK;
}

HRESULT TSrvOperationsManager::CMD_AbortRemoteAction(const QVariant& AMachines) {
  TCallThreadScope Scope;
  const QList<TAbstractNetEntry*> Entries = ReadEntries(AMachines);
  std::unique_ptr<TBaseActionMasterCommand> Master(
      Factory().CreateMasterCommand(QStringLiteral("Abort"), atAbort, TActionParamsSource(), QString()));
  SetActionMachines(Master.get(), Entries, true);
  Queue(Master.release());
  return S_OK;
}

HRESULT TSrvOperationsManager::CancelTasks(const QVariant& ATaskIDs) { return Visualizer->CancelTasks(ATaskIDs); }

// ---------------------------------------------------------------------------
// The test operation

TTestCommand::TTestCommand(const QString& Name, int StepDelay) : TAbstractCommand(Name), StepDelay(StepDelay) {
  SetLogSuccess(true);
  VisibleProgress = true;
}

TCMDResult* TTestCommand::DoExecute() {
  for (int Step = 1; Step <= 100; ++Step) {
    if (IsCanceled()) return CmdResultCanceled;
    SetProgress(QStringLiteral("Step #%1").arg(Step), Step);
    Sleep(static_cast<DWORD>(StepDelay));
  }
  return CmdResultSuccess;
}

TTestMasterCommand::TTestMasterCommand(const QString& Name) : TAbstractMasterCommand(Name) { SetLogSuccess(true); }

TCMDResult* TTestMasterCommand::PrepareChildren() {
  const int Delay = TSrvOperationsManager::TestStepDelay;
  AddSubCommand(new TTestCommand(QStringLiteral("Test Command N1"), Delay));
  AddSubCommand(new TTestCommand(QStringLiteral("Test Command N2"), Delay));
  return CmdResultSuccess;
}
