// The control server's network inventory: the entries model, the machine
// tree, the custom grouping and the machine queues, loaded while the data
// database is open; and the command that stores an entry's credentials.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "TAbstractCommand_Unit.h"
#include "TEntriesNetworkModel_Unit.h"
#include "TLinksNetworkModel_Unit.h"
#include "com/ComTypes.h"

class TAbstractProgressMonitor;

// The server's internal requester of credentials: asks connected clients.
struct ICredentialsRequester : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0x059EEAEB, 0x27FC, 0x4E47, {0x8A, 0x25, 0x71, 0x1F, 0x03, 0xB1, 0x0C, 0x79}};
  // True when a client applied; then UserName, Password and Save are its answer.
  virtual bool AskCredentials(const QString& EntryName, QString& UserName, bool& Save, QString& Password) = 0;
};

// How the inventory reaches the requester: the server sets a source that
// takes the requester (with a reference) under the server-object lock and
// releases the lock before answering. False: no server object.
using TCredentialsRequesterSource = std::function<bool(ComPtr<ICredentialsRequester>& Requester)>;
void SetCredentialsRequesterSource(TCredentialsRequesterSource Source);

class TNetworkManager {
 public:
  TNetworkManager();
  virtual ~TNetworkManager();
  TNetworkManager(const TNetworkManager&) = delete;
  TNetworkManager& operator=(const TNetworkManager&) = delete;

  virtual void LoadModels(const QString& DatabaseName, const QString& SessionName, TAbstractProgressMonitor* Monitor);
  virtual void UnloadModels(TAbstractProgressMonitor* Monitor);
  virtual void AddMachinesToMachineQueue(int TaskID, const QList<TAbstractNetEntry*>& Entries);

  TEntriesNetworkModel* GetEntriesModel() const { return EntriesModel.get(); }
  TLinksNetworkModel* GetMachineTreeModel() const { return MachineTreeModel.get(); }
  TLinksNetworkModel* GetCustomGroupingModel() const { return CustomGroupingModel.get(); }
  TMachineQueuesController* GetMachineQueues() const { return MachineQueues.get(); }
  QString GetLocalGroupName() const { return LocalGroupName; }

  TAbstractNetEntry* AddEntry(const QString& Name, TAbstractNetEntry* Parent, bool UpdateNames, bool Move,
                              TNetEntryType Kind, const QString& DNSName, const QString& ObjectGUID);
  TLinkTreeNode* EnsureBrowserLink(TAbstractNetEntry* Entry);
  TLinkTreeNode* BrowserLinkOf(TAbstractNetEntry* Entry);
  TAbstractNetEntry* FindEntryByID(int ID) { return EntriesModel->FindEntryByID(ID); }
  TAbstractNetEntry* FindEntry(TAbstractNetEntry* Parent, TNetEntryType Kind, const QString& ObjectGUID,
                               const QString& Name) {
    return EntriesModel->FindEntry(Name, Parent, Kind, ObjectGUID);
  }
  TAbstractNetEntry* GetNetworkRootEntry();
  void DeleteEntries(const QList<TBaseModelTreeNode*>& Nodes);
  void DeleteEntry(TBaseModelTreeNode* Node) { DeleteEntries({Node}); }
  TLinkTreeNode* AddCustomGroupingLink(TLinkTreeNode* Parent, TAbstractNetEntry* Entry, const QString& Name);
  void AddCustomGroupingLinks(TLinkTreeNode* Parent, const QList<TAbstractNetEntry*>& Entries);
  int GetMachineQueueEntries(int TaskID, QList<TAbstractNetEntry*>& List);
  TMachineQueueNetworkModel* FindMachineQueue(int TaskID) { return MachineQueues->FindQueue(TaskID); }
  void DeleteMachineQueue(int TaskID);
  void AddLinks(TLinksNetworkModel* Model, TLinkTreeNode* Parent, const QList<TAbstractNetEntry*>& Entries);
  // The same for the entries with these ids that still exist, found under
  // the entries model's lock while the caller holds Model's (entries gone
  // meanwhile are left out).
  void AddLinksByID(TLinksNetworkModel* Model, TLinkTreeNode* Parent, const QList<int>& EntryIDs);
  // The links model of a view (a machine queue only while the caller holds
  // the machine queues' lock), or none.
  TLinksNetworkModel* FindLinksModel(std::int32_t LinkView);

 private:
  std::unique_ptr<TEntriesNetworkModel> EntriesModel;
  std::unique_ptr<TLinksNetworkModel> MachineTreeModel;
  std::unique_ptr<TLinksNetworkModel> CustomGroupingModel;
  std::unique_ptr<TMachineQueuesController> MachineQueues;
  QString LocalGroupName;
};

TNetworkManager* CreateNetworkManager();
TNetworkManager* GetNetworkManager();
void FreeNetworkManager();

// Stores or clears the credentials of one entry, found again by its id when
// the command runs (an entry gone by then is nothing to do).
class TSetCredentialsCommand : public TAbstractCommand {
 public:
  TSetCredentialsCommand(int EntryID, const QString& UserName, const QString& Password);
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override;

 private:
  const int EntryID;
  const QString UserName;
  const QString Password;
};

// The credentials group of an entry: a group itself, else the nearest group above.
TAbstractNetEntry* GetCredentialsGroup(TAbstractNetEntry* Entry);
bool QualifyUserName(TAbstractNetEntry* Target, TAbstractNetEntry* Owner, const QString& UserName,
                     QString& QualifiedName);
bool FindAlternateCredentials(TAbstractNetEntry* Entry, QString& UserName, QString& Password);
bool AskAlternateCredentials(TAbstractNetEntry* Entry, QString& QualifiedUserName, QString& UserName,
                             QString& Password);
