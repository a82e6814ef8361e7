// The server object's type library, and its client connections and callbacks
// in one process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <chrono>
#include <filesystem>
#include <string>

#include "Exception_Unit.h"
#include "FakeClientProcess.h"
#include "TestFolders.h"
#include "WaitFor.h"
#include "com/ComBus.h"
#include "com/ComRuntime.h"
#include "TClientConnectionsManager_Unit.h"
#include "TDusklaneServer_Unit.h"
#include "TSrvDataBaseManager_Unit.h"
#include "TSrvNetworkManager_Unit.h"
#include "TSrvTrayNotificator_Unit.h"
#include "TarnhubRegistrations_Unit.h"
#include "com/ComErrors.h"
#include "com/ComTypeLib.h"
#include "win/KnownFolders.h"

namespace {

// Broadcasts return before the clients are called: checks wait for what
// they expect.
using servertest::WaitFor;
using servertest::WaitForProgress;

// One member as the catalogue expects it; each params entry is a "direction name type" string
// compared with what ParamText builds, so the entries must follow the method's parameter order.
struct TMemberRow {
  int dispid;
  const char* name;
  const char* kind;
  std::vector<const char*> params;
};

// One interface as expected: dual and help are compared with the library's description, and
// members holds only the interface's own members, not those of base, in their function-table
// order.
struct TInterfaceRow {
  const char* name;
  const char* iid;
  const char* base;
  bool dual;
  const char* help;
  std::vector<TMemberRow> members;
};

// One coclass; interfaces holds its interface names joined by single spaces, in the order the
// library lists them.
struct TCoClassRow {
  const char* name;
  const char* clsid;
  const char* interfaces;
  const char* help;
};

// The catalogue as the interface tables list it: name, IID, base, dual, help string, and per
// member its dispid, name, kind and parameters ("direction name type").
const TInterfaceRow kCatalogue[] = {
    {"IDusklaneServer", "{B3F83F14-1D94-462A-ACA4-BD2B9C277BB6}", "IDispatch", true, "Dispatch interface for DusklaneServer Object",
     {
         {0xc9, "GetDBManager", "method", {"retval ADBManager ISrvDataBaseManager"}},
         {0xca, "GetOperationsManager", "method", {"retval AOperationsManager ISrvOperationsManager"}},
         {0xcb, "Version", "propget", {"retval Value long"}},
         {0xcc, "GetNetworkManager", "method", {"retval ANetworkManager ISrvNetworkManager"}},
         {0xcd, "GetLogManager", "method", {"retval ALogManager ISrvLogManager"}},
         {0xce, "GetScheduleManager", "method", {"retval AScheduleManager ISrvScheduleManager"}},
         {0xcf, "GetExecutionResultsManager", "method", {"retval AExecutionResultsManager ISrvExecutionResultsManager"}},
         {0xd0, "GetTrayNotificator", "method", {"retval ATrayNotificator ISrvTrayNotificator"}},
         {0xd1, "GetPreferencesManager", "method", {"retval APreferencesManager ISrvPreferencesManager"}},
     }},
    {"IControlServer", "{95419ABC-9E0A-476D-8318-3930CDE85D1E}", "IDispatch", true, "",
     {
         {0xc9, "OpenConnection", "method", {"in AConnectionCallback IConnectionEvents", "retval AConnectionID long"}},
         {0xca, "CloseConnection", "method", {"in AConnectionID long"}},
     }},
    {"ISrvDataBaseManager", "{52F37175-8D70-4D3D-A4FC-DFAD74CCEFD6}", "IDispatch", true, "Dispatch interface for SrvDataBaseManager Object",
     {
         {0xc9, "OpenSystemDB", "method", {"in ASystemDBPath BSTR", "in AForceRepair long", "in ASync long"}},
         {0xca, "CloseSystemDB", "method", {}},
         {0xcb, "OpenDatabase", "method", {"in ADBName BSTR", "in ADBPath BSTR", "in AForceRepair long"}},
         {0xcc, "CloseDatabase", "method", {}},
         {0xd0, "GetLastSystemDBError", "method", {"out AError BSTR", "out ALog VARIANT"}},
         {0xd4, "GetLastDataDBError", "method", {"out AError BSTR", "out ALog VARIANT"}},
         {0xd1, "GetSystemDBInfo", "method", {"out APath BSTR", "out AGuid BSTR", "out AOpened long"}},
         {0xd5, "GetDataDBInfo", "method", {"out AName BSTR", "out APath BSTR", "out AGuid BSTR", "out AOpened long"}},
     }},
    {"ISrvOperationsManager", "{3A4821BE-6C35-447D-A835-7E2489EB9A12}", "IDispatch", true, "Dispatch interface for SrvOperationsManager Object",
     {
         {0xc9, "GetProgressVisualizer", "method", {"retval APrVisualizer ISrvProgressVisualizer"}},
         {0xca, "RunTest", "method", {}},
         {0xcb, "CMD_ClearLog", "method", {}},
         {0xcc, "CMD_AddMachines", "method", {"in ADomainName BSTR", "in AMachineNames VARIANT"}},
         {0xcd, "CMD_AddMachinesViaIP", "method", {"in ADomainName BSTR", "in AIpFrom long", "in AIpTo long"}},
         {0xce, "CMD_AddMachinesByMask", "method", {"in ADomainName BSTR", "in AMask BSTR", "in AFrom long", "in ATo long", "in ADigitsNumber long", "in AAddLeadingZeros long"}},
         {0xcf, "CMD_DeleteFromNB", "method", {"in ALinks VARIANT"}},
         {0xd0, "CMD_DeleteFromCG", "method", {"in ALinks VARIANT"}},
         {0xd1, "CMD_EnumerateNetwork", "method", {"in ADomains VARIANT"}},
         {0xd2, "CMD_ClearNetworkBrowser", "method", {}},
         {0xd3, "CMD_ClearCustomGrouping", "method", {}},
         {0xd4, "CMD_AddToCustomGrouping", "method", {"in AParent VARIANT", "in AMachines VARIANT"}},
         {0xd5, "CMD_CleanUp", "method", {"in AMachines VARIANT"}},
         {0xd6, "CMD_Refresh", "method", {"in AMachines VARIANT"}},
         {0xd7, "CMD_SetCredentials", "method", {"in AEntryID long", "in AUserName BSTR", "in AUpdatePassword long", "in AUserPassword BSTR"}},
         {0xd8, "CMD_AddToMachineQueue", "method", {"in AEventSrvID long", "in AMachines VARIANT", "in AWaitForCompletion long"}},
         {0xd9, "CMD_RemoveFromMachineQueue", "method", {"in AEventSrvID long", "in AMachines VARIANT", "in AWaitForCompletion long"}},
         {0xda, "IsOperationsRunning", "method", {"retval AResult long"}},
         {0xdc, "CMD_ExecuteRemoteAction", "method", {"in AActionData VARIANT", "in AMachines VARIANT"}},
         {0xdd, "CMD_AbortRemoteAction", "method", {"in AMachines VARIANT"}},
         {0xde, "CancelTasks", "method", {"in ATaskIDs VARIANT"}},
     }},
    {"ISrvProgressVisualizer", "{DD2E500C-B8A6-45D2-B258-FA643A9FFD9F}", "IDispatch", true, "Dispatch interface for SrvProgressVisualizer Object",
     {
         {0xca, "GetInitData", "method", {"out ARunningProgresses VARIANT"}},
         {0xc9, "CancelTasks", "method", {"in ATaskIDs VARIANT"}},
     }},
    {"ISrvNetworkManager", "{6F380FBE-932E-47A5-9BEA-C4FD013EB45E}", "IDispatch", true, "Dispatch interface for SrvNetworkManager Object",
     {
         {0xc9, "GetNetworkBrowserModel", "method", {"retval AModel ISrvDataModelController"}},
         {0xca, "GetCustomGroupingModel", "method", {"retval AModel ISrvDataModelController"}},
         {0xcb, "GetNetworkEntriesModel", "method", {"retval AModel ISrvDataModelController"}},
         {0xcc, "GetMachineQueueContoller", "method", {"in AClientID long", "retval AModel ISrvMQModelController"}},
         {0xcd, "GetUsedNodesIDs", "method", {"out AUsedNodes VARIANT"}},
     }},
    {"ISrvDataModelController", "{0C183FCC-7847-44EB-A51D-21BCDFFC79CB}", "IDispatch", true, "Dispatch interface for TSrvBaseNetworkModel Object",
     {
         {0xc9, "GetInitModelData", "method", {"in AParams VARIANT", "out AInitData VARIANT"}},
         {0xca, "GetEntry", "method", {"in AEntryID long", "out AEntry ISrvModelEntry", "retval AFound long"}},
     }},
    {"ISrvLogManager", "{782C639B-2D23-4DBE-9E57-AF7313ED33B4}", "IDispatch", true, "Dispatch interface for SrvLogManager Object",
     {
         {0xc9, "Log", "method", {"in AOperation BSTR", "in AMessage BSTR", "in AMessageType long", "default AParentID long", "retval ID long"}},
         {0xcb, "GetLogModel", "method", {"retval AModel ISrvLogModelController"}},
     }},
    {"ISrvModelEntry", "{C5128535-DC3A-404A-AC9E-CC4E358FA42A}", "IUnknown", false, "",
     {
         {0x65, "Name", "propget", {"retval Value BSTR"}},
         {0x65, "Name", "propput", {"in value BSTR"}},
         {0x66, "GetProperties", "method", {"retval AProperties VARIANT"}},
         {0x67, "SetProperties", "method", {"in AProperties VARIANT"}},
     }},
    {"ISrvScheduleManager", "{2F610727-53BA-4A51-A5D8-C8C82B865600}", "IDispatch", true, "Dispatch interface for SrvScheduleManager Object",
     {
         {0xc9, "GenerateServerID", "method", {"in ACount long", "retval StartID long"}},
         {0xca, "GetServerEvents", "method", {"retval AData VARIANT"}},
         {0xcb, "CreateEvent", "method", {"in AEventData VARIANT", "out AEventID long"}},
         {0xcc, "EditEvent", "method", {"in AEventData VARIANT", "in ADeleteExceptions long"}},
         {0xcd, "CopyEvents", "method", {"in AData VARIANT", "out AFirstEventID long"}},
         {0xce, "MoveEvents", "method", {"in AData VARIANT"}},
         {0xcf, "DeleteEvents", "method", {"in AData VARIANT"}},
         {0xd0, "MoveOcurrences", "method", {"in AData VARIANT", "out AFirstServerID long"}},
         {0xd1, "DeleteOcurrences", "method", {"in AData VARIANT", "out AFirstServerID long"}},
         {0xd2, "RestoreEventsDefaultState", "method", {"in AData VARIANT"}},
         {0xd3, "CreateOcurrence", "method", {"in APatternEventSrvID long", "in AStartDate DATE", "out ARecurrenceIndex long", "out AOccurenceSrvID long"}},
         {0xd4, "ExecuteEvents", "method", {"in AData VARIANT"}},
         {0xd5, "AbortEvents", "method", {"in AData VARIANT"}},
         {0xd6, "SetEventReminderState", "method", {"in AEventID long", "in AReminderState long"}},
     }},
    {"ISrvMachineQueueManager", "{88DD7087-507F-4541-BF76-B55C3BE1AEA4}", "IDispatch", true, "Dispatch interface for SrvMachineQueueManager Object",
     {
         {0xc9, "CreateController", "method", {}},
     }},
    {"ISrvLogModelController", "{97247F78-912C-42FF-A33B-1C4E001D06E0}", "ISrvDataModelController", true, "",
     {
         {0x12d, "ApplyFilter", "method", {}},
     }},
    {"ISrvMQModelController", "{680F0535-41ED-4938-A89B-569C46FA3A72}", "ISrvDataModelController", true, "",
     {
         {0x12d, "LoadModel", "method", {"in AEventSrvID long"}},
     }},
    {"ISrvExecutionResultsManager", "{D42EA433-AD29-4E04-9D49-A936DB074FD6}", "IDispatch", true, "Dispatch interface for SrvExecutionResultsManager Object",
     {
         {0xc9, "SynchronizeResults", "method", {"in AClientMaxSrvID long", "out AResultsData VARIANT", "out AResultsDetailsData VARIANT"}},
         {0xca, "DeleteResults", "method", {"in AResultsIDs VARIANT"}},
     }},
    {"ISrvTrayNotificator", "{5E6E86D3-0AA9-4C9C-9F95-E2F3532B76C0}", "IDispatch", true, "Dispatch interface for SrvTrayNotificator Object",
     {
     }},
    {"ICallbacksAcceptor", "{00B16C5F-2479-4D5E-ADE5-BCF7D35124D5}", "IDispatch", true, "",
     {
         {0xc9, "Connect", "method", {"in AConnectionID long", "in AInterfaceIID GUID", "in AInterface IUnknown"}},
         {0xca, "Disconnect", "method", {"in AConnectionID long", "in AInterfaceIID GUID"}},
     }},
    {"IConnectionEvents", "{30703C04-0037-42DA-971E-4639E203B93A}", "IDispatch", true, "",
     {
         {0xc9, "OnConnectionClosed", "method", {}},
     }},
    {"ISrvDataModelEvents", "{E59D548E-878C-4E90-88D9-A982CA567699}", "IDispatch", true, "",
     {
         {0xc9, "OnDataChanged", "method", {"in ANewEntries VARIANT", "in AUpdatedEntries VARIANT", "in ADeletedEntries VARIANT"}},
     }},
    {"ISrvTrayNotificatorEvents", "{724A16F7-527A-4D63-9C34-F51D6880B2B3}", "IDispatch", true, "",
     {
         {0xc9, "OnShowMessage", "method", {"in AType long", "in ATitle BSTR", "in ADescription BSTR"}},
     }},
    {"ISrvExecutionResultsManagerEvents", "{6D3A812E-33D4-4F2B-B456-E14F0241737F}", "IDispatch", true, "",
     {
         {0xc9, "OnNewResults", "method", {"in ASrvEventID long", "in AResultsData VARIANT", "in AResultDetailsData VARIANT"}},
     }},
    {"ISrvScheduleManagerEvents", "{70476283-B416-4911-8388-89197EA6CBF3}", "IDispatch", true, "",
     {
         {0xc9, "OnReminderChanged", "method", {"in AEventSrvID long", "in AActive long"}},
         {0xca, "AskUserPermissionsToRun", "method", {"in ATaskName BSTR", "retval isAllowed long"}},
     }},
    {"ISrvLogManagerEvents", "{99C41E81-E597-42D8-9151-1661AE207791}", "IDispatch", true, "",
     {
     }},
    {"ISrvProgressVisualizerEvents", "{CFC1CFBC-D010-4C48-B25C-CEE98AB29C56}", "IDispatch", true, "",
     {
         {0xc9, "UpdatePrMonitors", "method", {"in AddedPrMonitors VARIANT", "in ModifiedPrMonitors VARIANT", "in RemovedPrMonitors VARIANT"}},
     }},
    {"ISrvOperationsManagerEvents", "{C93D2EF6-D2BB-44FE-B45F-46738530C3F9}", "IDispatch", true, "",
     {
         {0xc9, "OnOperationsStateChanged", "method", {"in isRunning long"}},
     }},
    {"ISrvPrepareDBEvents", "{53AF5DF0-F25B-4914-9060-0ED0DBEF2128}", "IDispatch", true, "",
     {
         {0xc9, "OnAllowAction", "method", {"in AActionKind long", "out AAllowAction long"}},
     }},
    {"ISrvSystemDBEvents", "{2998CA25-DD1F-4115-BDAA-C245AC0411C0}", "IDispatch", true, "",
     {
         {0xc9, "OnBeforeSystemDBOpen", "method", {"in ASystemDBPath BSTR"}},
         {0xca, "OnAfterSystemDBOpen", "method", {"in ASystemDBPath BSTR", "in ADBGuid BSTR", "in AOpenResult long"}},
         {0xcb, "OnBeforeSystemDBClose", "method", {}},
         {0xcc, "OnAfterSystemDBClose", "method", {}},
     }},
    {"ISrvDataDBEvents", "{CAD4AD5C-FC85-4CAD-B49F-963BCD18FC1F}", "IDispatch", true, "",
     {
         {0xc9, "OnBeforeDBOpen", "method", {"in ADBName BSTR", "in ADBPath BSTR"}},
         {0xca, "OnAfterDBOpen", "method", {"in ADBName BSTR", "in ADBPath BSTR", "in ADBGuid BSTR", "in AOpenResult long"}},
         {0xcb, "OnBeforeDBClose", "method", {}},
         {0xcc, "OnAfterDBClose", "method", {}},
     }},
    {"ISrvPreferencesManager", "{46DF8076-9534-4DBF-A89C-E9887DFAE027}", "IDispatch", true, "Dispatch interface for SrvPreferencesManager Object",
     {
         {0xc9, "SetValues", "method", {"in AData VARIANT"}},
         {0xca, "GetValues", "method", {"retval AData VARIANT"}},
     }},
    {"ISrvNetworkManagerEvents", "{AB60CE4E-29E9-4A2D-AA25-C9415B434DC4}", "IDispatch", true, "",
     {
         {0xc9, "AskCredentialsForNetEntry", "method", {"in ANetEntryName BSTR", "inout AUserName BSTR", "out APassword BSTR", "out ASaveCredentials long", "retval isApplied long"}},
     }},
    {"ISrvNetworkEntry", "{2D3615D9-094D-477C-B58A-E0A98D837FED}", "ISrvModelEntry", false, "",
     {
         {0xc9, "ActualNetName", "propget", {"retval Value BSTR"}},
         {0xca, "DNSName", "propget", {"retval Value BSTR"}},
         {0xca, "DNSName", "propput", {"in value BSTR"}},
     }},
    {"ISrvMachineNetEntry", "{DC3B1BBF-1014-4696-9861-AF46CABDA7E0}", "ISrvNetworkEntry", false, "",
     {
         {0x12d, "MACAddress", "propget", {"retval Value BSTR"}},
         {0x12d, "MACAddress", "propput", {"in value BSTR"}},
     }},
    {"ISrvNetworkLink", "{0919381D-C175-4535-9F50-AC4B99C03C98}", "ISrvModelEntry", false, "",
     {
         {0xc9, "GetNetworkEntry", "method", {"retval ANetEntry ISrvNetworkEntry"}},
     }},
};

// In the library's own order: the test compares coclasses by index, not by name, so reordering
// these rows fails it.
const TCoClassRow kCoClasses[] = {
    {"SrvDataBaseManager", "{563EA62A-0B30-4821-8338-1A3ED47CDFEA}", "ISrvDataBaseManager", "SrvDataBaseManager Object"},
    {"SrvOperationsManager", "{4CFAA85B-F658-45F8-A03C-B8E951C7A6C6}", "ISrvOperationsManager", "SrvOperationsManager Object"},
    {"SrvProgressVisualiser", "{658D2958-9C18-4A18-A7AB-410F799711D4}", "ISrvProgressVisualizer", "SrvProgressVisualizer Object"},
    {"SrvNetworkManager", "{31B15622-6393-456D-92EB-F60A3A530824}", "ISrvNetworkManager", "SrvNetworkManager Object"},
    {"SrvLogManager", "{62CBB334-1053-42A3-80C2-AC7E1C63CD92}", "ISrvLogManager", "SrvLogManager Object"},
    {"SrvScheduleManager", "{D62251D7-DA25-4182-9106-B631612D1F8C}", "ISrvScheduleManager", "SrvScheduleManager Object"},
    {"SrvMachineQueueManager", "{D6E179B2-CBA1-4230-9BDA-D0D1AC588AD8}", "ISrvMachineQueueManager", "SrvMachineQueueManager Object"},
    {"SrvExecutionResultsManager", "{E09695FF-2B7D-4CB7-ACEB-8C69CD518FB6}", "ISrvExecutionResultsManager", "SrvExecutionResultsManager Object"},
    {"SrvTrayNotificator", "{1886948A-CCBB-489D-AFB4-6FB26BF6877E}", "ISrvTrayNotificator", "SrvTrayNotificator Object"},
    {"DusklaneServer", "{684FC04C-F862-4AEA-87FD-91285B83171E}", "IDusklaneServer IControlServer", "DusklaneServer Object"},
    {"SrvPreferencesManager", "{5F85CF1E-65B9-49E5-910B-985A3A6FDE13}", "ISrvPreferencesManager", "SrvPreferencesManager Object"},
};

// Loads the type library from this test program's own file without registering it. A failed load
// is recorded as a test failure but still returns the empty pointer, so callers that go on to use
// it check it first.
ComPtr<ITypeLib> ServerTypeLibrary() {
  ComPtr<ITypeLib> library;
  EXPECT_EQ(LoadTypeLibEx(QString::fromStdString(ProgramFilePath().string()), REGKIND_NONE, &library), S_OK);
  return library;
}

// Builds the catalogue's "direction name type" text. Retval wins over any direction, and "default"
// is used only for a plain in parameter that has a default; e.g. Log's AParentID, in with default
// -1, gives "default AParentID long".
QString ParamText(const ComParamDesc& p) {
  QString dir = p.Retval                          ? QStringLiteral("retval")
                : p.Dir == ComParamDir::InOut     ? QStringLiteral("inout")
                : p.Dir == ComParamDir::Out       ? QStringLiteral("out")
                : !p.Default.isEmpty()            ? QStringLiteral("default")
                                                  : QStringLiteral("in");
  // Without a type name the one-letter type decides; any letter not listed means an interface
  // type, named by Interface, e.g. "retval ADBManager ISrvDataBaseManager".
  QString type = p.TypeName;
  if (type.isEmpty()) {
    switch (p.Type) {
      case 'i': type = QStringLiteral("long"); break;
      case 's': type = QStringLiteral("BSTR"); break;
      case 'v': type = QStringLiteral("VARIANT"); break;
      case 'd': type = QStringLiteral("DATE"); break;
      default: type = p.Interface; break;
    }
  }
  return dir + QLatin1Char(' ') + p.Name + QLatin1Char(' ') + type;
}

// Checks the library's attributes, then every coclass by position and every interface by name, and
// for each own member both the parsed description and the raw function descriptor of the type
// information.
TEST(ServerTypeLibrary, CarriesTheWholeCatalogue) {
  const ComPtr<ITypeLib> library = ServerTypeLibrary();
  ASSERT_TRUE(library);
  TLIBATTR attr;
  library->GetLibAttr(&attr);
  EXPECT_EQ(GuidToString(attr.guid), QStringLiteral("{FBA5906F-E5EF-46E4-A3F5-BE1E94105B14}"));
  EXPECT_EQ(attr.wMajorVerNum, 1);
  EXPECT_EQ(attr.wMinorVerNum, 0);
  EXPECT_EQ(attr.lcid, 0x409u);
  QString name;
  library->GetName(&name);
  EXPECT_EQ(name, QStringLiteral("Tarnhub"));

  ComLibraryDesc desc;
  ASSERT_TRUE(TypeLibDescription(library.Get(), desc));
  // Exact counts: a coclass in the library without a row here, or a row without a coclass, fails
  // this assertion before any per-row check.
  ASSERT_EQ(desc.CoClasses.size(), static_cast<qsizetype>(std::size(kCoClasses)));
  for (std::size_t i = 0; i < std::size(kCoClasses); ++i) {
    const auto& expected = kCoClasses[i];
    const auto& co = desc.CoClasses[static_cast<qsizetype>(i)];
    EXPECT_EQ(co.Name, QLatin1String(expected.name));
    EXPECT_EQ(GuidToString(co.Clsid), QLatin1String(expected.clsid));
    EXPECT_EQ(co.Interfaces.join(QLatin1Char(' ')), QLatin1String(expected.interfaces));
    EXPECT_EQ(co.HelpString, QLatin1String(expected.help));
  }

  // Same exact count for interfaces; the loop below then finds each row by name, so the library's
  // interface order does not matter here.
  ASSERT_EQ(desc.Interfaces.size(), static_cast<qsizetype>(std::size(kCatalogue)));
  for (const auto& expected : kCatalogue) {
    SCOPED_TRACE(expected.name);
    const ComInterfaceDesc* intf = desc.Find(QLatin1String(expected.name));
    ASSERT_NE(intf, nullptr);
    EXPECT_EQ(GuidToString(intf->Iid), QLatin1String(expected.iid));
    EXPECT_EQ(intf->Base, QLatin1String(expected.base));
    EXPECT_EQ(intf->Dual, expected.dual);
    EXPECT_EQ(intf->HelpString, QLatin1String(expected.help));
    // The parsed description must hold exactly the own members, no inherited ones, or the
    // index-by-index comparison below would pair the wrong members.
    ASSERT_EQ(intf->Methods.size(), static_cast<qsizetype>(expected.members.size()));
    // Through the type information too: members in function-table order
    // after those of the bases.
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(library->GetTypeInfoOfGuid(intf->Iid, &info), S_OK);
    UINT count = 0;
    info->GetFuncCount(&count);
    const UINT own = static_cast<UINT>(expected.members.size());
    // The raw count includes inherited functions, so it can only be larger; were it smaller, count
    // - own below would wrap as an unsigned value.
    ASSERT_GE(count, own);
    for (std::size_t m = 0; m < expected.members.size(); ++m) {
      const TMemberRow& row = expected.members[m];
      const ComMethodDesc& method = intf->Methods[static_cast<qsizetype>(m)];
      SCOPED_TRACE(row.name);
      EXPECT_EQ(method.DispId, row.dispid);
      FUNCDESC f;
      // Own members come last in the raw table: with count 9 and 2 own members, member 0 is
      // function 7 and member 1 is function 8.
      ASSERT_EQ(info->GetFuncDesc(count - own + static_cast<UINT>(m), &f), S_OK);
      EXPECT_EQ(f.memid, row.dispid);
      EXPECT_EQ(f.Name, QLatin1String(row.name));
      const std::string kind = row.kind;
      // Any kind other than "propget" or "propput" is compared as a plain method.
      EXPECT_EQ(f.invkind, kind == "propget" ? DISPATCH_PROPERTYGET
                           : kind == "propput" ? DISPATCH_PROPERTYPUT
                                               : DISPATCH_METHOD);
      QStringList params;
      for (const auto& p : method.Params) params << ParamText(p);
      QStringList expectedParams;
      // Each expected row text is compared verbatim with ParamText's output, so spelling and
      // spacing of type names must match exactly.
      for (const char* p : row.params) {
        QString text = QLatin1String(p);
        expectedParams << text;
      }
      EXPECT_EQ(params, expectedParams);
      // Any parameter that carries a default must carry -1; in the catalogue that is only Log's
      // AParentID.
      for (const auto& p : method.Params)
        if (!p.Default.isEmpty()) {
          EXPECT_EQ(p.Default, QStringLiteral("-1"));
        }
    }
  }
}

// The program file carries the library as a section of its own, the same
// library the tests' own section holds.
TEST(ServerTypeLibrary, IsASectionOfTheProgramFile) {
  // READELF and TARNHUB_EXE are macros not defined in this file; waitForFinished gives the tool 30
  // seconds, and a tool that does not start or does not end fails the assertion.
  QProcess readelf;
  readelf.start(QStringLiteral(READELF), {QStringLiteral("-S"), QStringLiteral("-W"), QStringLiteral(TARNHUB_EXE)});
  ASSERT_TRUE(readelf.waitForFinished(30000));
  const QString output = QString::fromUtf8(readelf.readAllStandardOutput());
  EXPECT_EQ(readelf.exitCode(), 0);
  // Matched with a space on each side so that a section whose name merely contains this one does
  // not count; the whole listing is printed on failure.
  EXPECT_TRUE(output.contains(QStringLiteral(" .dusklane.typelib "))) << output.toStdString();
  ComPtr<ITypeLib> program;
  // The library is loaded from the program file itself, which only works when the section holds a
  // loadable library.
  ASSERT_EQ(LoadTypeLibEx(QStringLiteral(TARNHUB_EXE), REGKIND_NONE, &program), S_OK);
  ComLibraryDesc fromProgram, fromTest;
  ASSERT_TRUE(TypeLibDescription(program.Get(), fromProgram));
  ASSERT_TRUE(TypeLibDescription(ServerTypeLibrary().Get(), fromTest));
  // Only counts and the library GUID are compared here; the contents are checked member by member
  // in the test above against the test's own copy.
  EXPECT_EQ(fromProgram.Interfaces.size(), fromTest.Interfaces.size());
  EXPECT_EQ(fromProgram.CoClasses.size(), fromTest.CoClasses.size());
  TLIBATTR attr;
  program->GetLibAttr(&attr);
  EXPECT_EQ(GuidToString(attr.guid), QStringLiteral("{FBA5906F-E5EF-46E4-A3F5-BE1E94105B14}"));
}

// ---------------------------------------------------------------------------
// Connections and callbacks in one process

QCoreApplication* App() {
  // One QCoreApplication for the whole process, made on the first call and never deleted; argc and
  // argv are static because Qt keeps referring to them for the application's lifetime.
  static int argc = 1;
  static char name[] = "connections_test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return app;
}

// A client's sinks: connection events and tray messages, counted.
class TClientSinks : public TInterfacedObjectEx, public IConnectionEvents, public ISrvTrayNotificatorEvents {
 public:
  TClientSinks() : TInterfacedObjectEx(true) {}
  TINTERFACEDOBJECT_IMPLEMENTS(IConnectionEvents, ISrvTrayNotificatorEvents)
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const QStringList&, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, QVariant*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  // Counts the closing notices the server sends when it closes a connection of these sinks.
  HRESULT OnConnectionClosed() override {
    ++Closed;
    return S_OK;
  }
  // Counts every call, failing or not. FailAll fails each call; otherwise FailNext fails exactly
  // one, since exchange reads and clears it at once and two racing calls cannot both see it set.
  HRESULT OnShowMessage(LONG, const QString&, const QString&) override {
    ++Messages;
    if (FailAll || FailNext.exchange(false)) return E_FAIL;
    return S_OK;
  }
  // Atomic because the server's callback threads call the sinks while the test thread polls the
  // counts.
  std::atomic<int> Closed{0};
  std::atomic<int> Messages{0};
  std::atomic<bool> FailNext{false};
  std::atomic<bool> FailAll{false};
};

class Connections : public ::testing::Test {
 protected:
  // Order matters: the application and the class registrations come first, then the connections
  // manager, then the library the factory builds the server from. tray and control are plain
  // pointers into server and stay valid only while server holds it.
  void SetUp() override {
    App();
    RegisterServerClasses();
    CreateClientConnectionsManager();
    library = ServerTypeLibrary();
    TDusklaneServerFactory factory(library.Get());
    server = factory.CreateInstance();
    tray = static_cast<TSrvTrayNotificator*>(static_cast<TDusklaneServer*>(server.Get())->TrayNotificator());
    control = static_cast<TDusklaneServer*>(server.Get());
  }
  // The manager is freed first, then the callback threads are given 20 seconds to end; only after
  // both does the server go, so no call still running can reach a freed object.
  void TearDown() override {
    FreeClientConnectionsManager();
    // The clients' calls (the closing notices too) have ended before
    // anything they use goes: in-process sinks answer, killed clients fail.
    EXPECT_TRUE(TCallbackQueue::WaitForThreads(20000));
    server.Reset();
  }

  // Opens a connection whose callback is Sinks and returns its id; a failing call is recorded and
  // returns 0.
  LONG Open(TClientSinks* Sinks) {
    LONG id = 0;
    EXPECT_EQ(control->OpenConnection(Sinks, &id), S_OK);
    return id;
  }
  // Sends OnShowMessage(1, "Title", "Text") to every tray sink; OleCheck raises on a failing
  // HRESULT, so a sink's failure leaves the lambda by an exception rather than a return value.
  void Broadcast() {
    tray->Broadcast(ISrvTrayNotificatorEvents::Iid, [](IUnknown* Sink) {
      ComPtr<ISrvTrayNotificatorEvents> events;
      OleCheck(Sink->QueryInterface(ISrvTrayNotificatorEvents::Iid, reinterpret_cast<void**>(&events)));
      OleCheck(events->OnShowMessage(1, QStringLiteral("Title"), QStringLiteral("Text")));
    });
  }
  // The tray events IID as text, the form Connect takes; some tests vary its case or its braces.
  static QString TrayIID() { return GuidToString(ISrvTrayNotificatorEvents::Iid); }

  ComPtr<ITypeLib> library;
  ComPtr<IDusklaneServer> server;
  IControlServer* control = nullptr;
  TSrvTrayNotificator* tray = nullptr;
};

// Ids start at 1 and only grow: after 1 and 2, closing 1 and opening again gives 3, not 1.
TEST_F(Connections, IdsAreNeverReused) {
  ComPtr<TClientSinks> sinks(NewInterfacedObject<TClientSinks>());
  EXPECT_EQ(Open(sinks.Get()), 1);
  EXPECT_EQ(Open(sinks.Get()), 2);
  EXPECT_EQ(control->CloseConnection(1), S_OK);
  EXPECT_EQ(Open(sinks.Get()), 3);
  // An id never issued closes nothing and tells nobody.
  EXPECT_EQ(control->CloseConnection(99), S_OK);
  // Neither the close of id 1 nor that of id 99 sends a notice to the sinks.
  EXPECT_EQ(sinks->Closed, 0);
  LONG version = 0;
  // Version is read on the same server object the connections use, so the fixture's server works
  // alongside them.
  EXPECT_EQ(server->get_Version(&version), S_OK);
  EXPECT_EQ(version, 1);
}

// The same sink connected twice, once with the IID in lower case, is two entries: one broadcast
// gives 2 messages. Disconnect removes one entry, so the next broadcast adds 1, making 3.
TEST_F(Connections, EachContextGetsItsDelivery) {
  ComPtr<TClientSinks> sinks(NewInterfacedObject<TClientSinks>());
  Broadcast();  // no sinks: nothing happens
  const LONG id = Open(sinks.Get());
  tray->Connect(id, TrayIID(), static_cast<ISrvTrayNotificatorEvents*>(sinks.Get()));
  tray->Connect(id, TrayIID().toLower(), static_cast<ISrvTrayNotificatorEvents*>(sinks.Get()));
  Broadcast();
  // WaitFor is needed because Broadcast returns before the sinks are called; the count is printed
  // on failure.
  EXPECT_TRUE(WaitFor([&] { return sinks->Messages == 2; })) << sinks->Messages;
  tray->Disconnect(id, TrayIID());
  Broadcast();
  EXPECT_TRUE(WaitFor([&] { return sinks->Messages == 3; })) << sinks->Messages;
}

// a fails once, and its connection is closed with one notice; b, on its own connection, gets both
// broadcasts, while a gets only the first.
TEST_F(Connections, AFailingSinkCostsItsClientTheConnection) {
  ComPtr<TClientSinks> a(NewInterfacedObject<TClientSinks>());
  ComPtr<TClientSinks> b(NewInterfacedObject<TClientSinks>());
  const LONG ida = Open(a.Get());
  const LONG idb = Open(b.Get());
  tray->Connect(ida, TrayIID(), static_cast<ISrvTrayNotificatorEvents*>(a.Get()));
  tray->Connect(idb, TrayIID(), static_cast<ISrvTrayNotificatorEvents*>(b.Get()));
  // Only the first event to a fails; the second broadcast must not reach a at all, which the count
  // of 1 below shows.
  a->FailNext = true;
  Broadcast();
  ASSERT_TRUE(WaitFor([&] { return a->Closed == 1; }));
  Broadcast();
  EXPECT_TRUE(WaitFor([&] { return b->Messages == 2; })) << b->Messages;
  EXPECT_EQ(a->Messages, 1);
  EXPECT_EQ(b->Closed, 0);
  // The closed id is gone for good.
  try {
    tray->Connect(ida, TrayIID(), static_cast<ISrvTrayNotificatorEvents*>(a.Get()));
    FAIL() << "connected to a closed connection";
  } catch (const EOleSysError& e) {
    // Connect raises EOleSysError with this code and message for an id no longer in the list.
    EXPECT_EQ(e.ErrorCode, MAKE_HRESULT_U(0x8000FFFFu));
    EXPECT_EQ(e.Message(), QStringLiteral("Specified Client Connection was not found."));
  }
}

TEST_F(Connections, ConnectRefusesWhatItCannotBind) {
  ComPtr<TClientSinks> sinks(NewInterfacedObject<TClientSinks>());
  const LONG id = Open(sinks.Get());
  // Each case: the id and IID text passed to Connect, and the error code and message it must
  // raise.
  const struct {
    LONG id;
    QString iid;
    HRESULT code;
    const char* text;
  } cases[] = {
      {99, TrayIID(), MAKE_HRESULT_U(0x8000FFFFu), "Specified Client Connection was not found."},
      // What the caller names wrongly is refused as its value; the
      // connection stays.
      {id, GuidToString(ISrvDataDBEvents::Iid), MAKE_HRESULT_U(0x8004A003u), "CallbackConnectionPoint item was not found."},
      {id, QStringLiteral("724A16F7-527A-4D63-9C34-F51D6880B2B3"), MAKE_HRESULT_U(0x8004A003u),
       "'724A16F7-527A-4D63-9C34-F51D6880B2B3' is not an interface identifier."},
  };
  // Each case must throw; a normal return is a failure for that case only, and the loop goes on
  // with the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      tray->Connect(c.id, c.iid, static_cast<ISrvTrayNotificatorEvents*>(sinks.Get()));
      ADD_FAILURE() << "connected";
    } catch (const EOleSysError& e) {
      EXPECT_EQ(e.ErrorCode, c.code);
      EXPECT_EQ(e.Message(), QLatin1String(c.text));
    }
  }
}

// Connects racing broadcasts whose sinks fail: no deadlock (the CTest time-out
// catches one), and every failed connection is closed.
TEST_F(Connections, ConnectsRacingFailingBroadcastsDoNotDeadlock) {
  ComPtr<TClientSinks> sinks(NewInterfacedObject<TClientSinks>());
  std::atomic<bool> done{false};
  // Every event fails while the connects go on, so each broadcast closes
  // what the last connects opened (open connections do not pile up, each
  // costing every later broadcast a call).
  sinks->FailAll = true;
  // Broadcasts back to back on a second thread until the connect loop ends, so broadcasts and
  // connects overlap for the whole loop.
  std::thread broadcaster([&] {
    while (!done) Broadcast();
  });
  // One thousand open-and-connect pairs on the test thread, each racing the broadcaster's failing
  // calls.
  for (int i = 0; i < 1000; ++i) {
    const LONG id = Open(sinks.Get());
    tray->Connect(id, TrayIID(), static_cast<ISrvTrayNotificatorEvents*>(sinks.Get()));
  }
  done = true;
  // done is set before join, or the broadcaster would never leave its loop.
  broadcaster.join();
  // Sinks succeed again and one last broadcast runs after the race; it must return like any other.
  sinks->FailAll = false;
  Broadcast();
}

// A callback object freed on one thread (its last reference went with a
// client's call) while the stop closes the connections of its sinks on
// another: each side takes the contexts of the other, and neither waits for
// the other for good.
TEST_F(Connections, AnObjectThatEndsWhileItsConnectionsCloseWaitsForNothing) {
  ComPtr<TClientSinks> sinks(NewInterfacedObject<TClientSinks>());
  const QString iid = TrayIID();
  // One hundred rounds, since the two threads meet in a different order each time.
  for (int round = 0; round < 100; ++round) {
    // A callback point object of its own, separate from the server's; the freeing thread's reset
    // ends it while the connections are being closed.
    auto points = std::make_unique<TCallbackPoints>();
    points->RegisterCallbackInterface(ISrvTrayNotificatorEvents::Iid);
    std::vector<LONG> ids;
    for (int i = 0; i < 8; ++i) {
      ids.push_back(Open(sinks.Get()));
      // Twenty sinks per connection on the private points and one on the tray, so each of the 8
      // connections has contexts on both objects when it closes.
      for (int k = 0; k < 20; ++k)
        points->ConnectSink(ids.back(), iid, static_cast<ISrvTrayNotificatorEvents*>(sinks.Get()));
      tray->Connect(ids.back(), iid, static_cast<ISrvTrayNotificatorEvents*>(sinks.Get()));
    }
    // Each thread adds one when done; 2 means both ended.
    std::atomic<int> finished{0};
    std::thread freeing([&] {
      points.reset();
      ++finished;
    });
    std::thread closing([&] {
      for (LONG id : ids) control->CloseConnection(id);
      ++finished;
    });
    // Waits up to 30 seconds; if the threads hold each other, joining them would hang the run, so
    // the process ends at once after the failure is recorded.
    if (!WaitFor([&] { return finished == 2; }, 30000)) {
      ADD_FAILURE() << "round " << round << ": the object's end and the closes wait for each other";
      // std::_Exit runs no exit work and flushes no streams, so the failure text is flushed by
      // hand first.
      std::fflush(stdout);
      std::_Exit(1);
    }
    freeing.join();
    closing.join();
  }
  // The connections' other contexts went with them.
  Broadcast();
  // Read right after the broadcast without waiting: with no sinks left nothing can arrive, and 0
  // holds from the start.
  EXPECT_EQ(sinks->Messages, 0);
}

// ---------------------------------------------------------------------------
// Broadcasts to fake-client processes: the server object hosted here on a
// private bus, each client a process of its own.

using fakeclient::TFakeClientProcess;

// One machine root with its bus for the whole program: the process keeps
// one bus connection.
class PrivateBus : public ::testing::Environment {
 public:
  // The bus goes before the machine root it was started in.
  void TearDown() override {
    Bus.reset();
    Root.reset();
  }
  // Makes the root and starts the bus on the first call only, so every Broadcasts test and the
  // FakeClientScript test share them. A failed start is recorded, and the path is returned anyway.
  static const std::filesystem::path& Start() {
    if (!Root) {
      Root = std::make_unique<test::ScopedMachineRoot>();
      Bus = std::make_unique<ComBus>();
      QString error;
      if (!Bus->Start(Root->path(), &error)) ADD_FAILURE() << error.toStdString();
    }
    return Root->path();
  }
  static inline std::unique_ptr<test::ScopedMachineRoot> Root;
  static inline std::unique_ptr<ComBus> Bus;
};
// gtest takes the environment and runs its TearDown once, after all tests, which frees the bus and
// root.
const auto* const BusEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateBus);

class Broadcasts : public Connections {
 protected:
  // The bus is started before the base SetUp builds the server; the server is then registered as
  // the active object of its class for the fake clients to reach.
  void SetUp() override {
    folder = PrivateBus::Start();
    Connections::SetUp();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_EQ(RegisterActiveObject(server.Get(), CLSID_DusklaneServer, ACTIVEOBJECT_STRONG, &cookie), S_OK);
  }
  // Clients end first, then the registration is revoked, then the base TearDown frees the
  // connections and waits for the callback threads.
  void TearDown() override {
    clients.clear();
    RevokeActiveObject(cookie, nullptr);
    Connections::TearDown();
  }

  // A connected client with a tray sink; Answer, when given, is its answer
  // line for the tray event.
  TFakeClientProcess& Client(const std::string& Answer = {}) {
    // Each client writes to its own numbered file in the root folder: client1.out, client2.out and
    // so on, numbered across the test.
    const auto output = folder / ("client" + std::to_string(++serial) + ".out");
    clients.push_back(std::make_unique<TFakeClientProcess>(FAKE_CLIENT, output));
    TFakeClientProcess& client = *clients.back();
    EXPECT_TRUE(client.Started());
    // The script opens a connection, sets the optional answer, then connects one tray sink; the
    // first "reply Connect " line shows the sink is in place.
    client.Send("connect\n" + Answer + "sink GetTrayNotificator ISrvTrayNotificatorEvents\n");
    EXPECT_TRUE(client.WaitFor("reply Connect ")) << client.Output();
    return client;
  }
  // Looks the id up under the manager's lock, which is released before returning.
  bool IsOpen(int Id) {
    TClientConnectionsManager* manager = GetClientConnectionsManager();
    manager->LockConnections();
    const bool open = manager->FindConnection(Id) != nullptr;
    manager->UnlockConnections();
    return open;
  }
  // Counts the tray sinks under the lock of that IID's callback list; each lock is paired with an
  // unlock for the same IID.
  int TraySinks() {
    const int count = tray->LockCallbacks(ISrvTrayNotificatorEvents::Iid)->Count();
    tray->UnlockCallbacks(ISrvTrayNotificatorEvents::Iid);
    return count;
  }

  std::filesystem::path folder;
  DWORD cookie = 0;
  int serial = 0;
  // Owned here, so clearing the vector ends every client of the test.
  std::vector<std::unique_ptr<TFakeClientProcess>> clients;
  // kShow starts every callback line of a client's output, kMessage is the event as Broadcast
  // sends it, and kClosed the closing notice.
  static constexpr char kShow[] = "callback ";
  static constexpr char kMessage[] = "ISrvTrayNotificatorEvents.OnShowMessage 1 \"Title\" \"Text\"";
  static constexpr char kClosed[] = "IConnectionEvents.OnConnectionClosed";
};

TEST_F(Broadcasts, EachSinkOfAConnectionGetsTheEvent) {
  TFakeClientProcess& client = Client();
  // A second sink on the same connection.
  client.Send("sink GetTrayNotificator ISrvTrayNotificatorEvents\n");
  // The count 2 includes the Connect reply from Client(), so this waits for the second sink.
  ASSERT_TRUE(client.WaitFor("reply Connect 0x00000000", 2)) << client.Output();
  Broadcast();
  // Two sinks on one connection: one broadcast gives two messages.
  EXPECT_TRUE(client.WaitFor(kMessage, 2)) << client.Output();
  client.Send("unsink GetTrayNotificator ISrvTrayNotificatorEvents\n");
  ASSERT_TRUE(client.WaitFor("reply Disconnect 0x00000000")) << client.Output();
  Broadcast();
  // One sink left: one more message, 3 in all.
  EXPECT_TRUE(client.WaitFor(kMessage, 3)) << client.Output();
  // Without sinks nothing is sent.
  client.Send("unsink GetTrayNotificator ISrvTrayNotificatorEvents\n");
  ASSERT_TRUE(client.WaitFor("reply Disconnect 0x00000000", 2)) << client.Output();
  Broadcast();
  // Counted after Finish returns 0: the last broadcast, with no sinks, added nothing to the 3.
  EXPECT_EQ(client.Finish(), 0);
  EXPECT_EQ(client.Count(kMessage), 3) << client.Output();
  EXPECT_EQ(client.Count(kClosed), 0);
}

TEST_F(Broadcasts, AFailingSinkClosesOnlyItsOwnClient) {
  // a's tray sink answers the event with a failing HRESULT; b answers by default.
  TFakeClientProcess& a = Client("answer ISrvTrayNotificatorEvents.OnShowMessage hr=0x80004005\n");
  TFakeClientProcess& b = Client();
  const int idA = a.ConnectionId(), idB = b.ConnectionId();
  Broadcast();
  // The notice follows the failed event, before the next broadcast.
  ASSERT_TRUE(a.WaitFor(kClosed)) << a.Output();
  EXPECT_FALSE(IsOpen(idA));
  Broadcast();
  EXPECT_TRUE(b.WaitFor(kMessage, 2)) << b.Output();
  EXPECT_TRUE(IsOpen(idB));
  EXPECT_EQ(a.Finish(), 0);
  EXPECT_EQ(b.Finish(), 0);
  // a's callback lines in order: exactly the event, then the notice, and nothing from the second
  // broadcast.
  const auto callbacks = a.Lines(kShow);
  ASSERT_EQ(callbacks.size(), 2u) << a.Output();
  EXPECT_NE(callbacks[0].find(kMessage), std::string::npos);
  EXPECT_NE(callbacks[1].find(kClosed), std::string::npos);
  EXPECT_EQ(b.Count(kMessage), 2) << b.Output();
  EXPECT_EQ(b.Count(kClosed), 0);
}

TEST_F(Broadcasts, AClientThatIsGoneLosesItsConnectionWithoutABroadcast) {
  TFakeClientProcess& a = Client();
  TFakeClientProcess& b = Client();
  const int idA = a.ConnectionId(), idB = b.ConnectionId();
  // No broadcast follows the kill before the checks below, so only the bus can tell the server
  // that a left.
  a.Kill();
  // The bus tells that the client left: no event is needed to find out.
  EXPECT_TRUE(WaitFor([&] { return !IsOpen(idA); }));
  // Only b's tray sink is left.
  EXPECT_TRUE(WaitFor([&] { return TraySinks() == 1; })) << TraySinks();
  EXPECT_TRUE(IsOpen(idB));
  Broadcast();
  EXPECT_TRUE(b.WaitFor(kMessage)) << b.Output();
  EXPECT_EQ(b.Finish(), 0);
  EXPECT_EQ(b.Count(kMessage), 1) << b.Output();
}

// Short-lived clients that end without closing their connection (a script
// run, a crash): none of their connections, sinks or queue controllers stays
// behind in the server.
TEST_F(Broadcasts, ClientsThatEndWithoutClosingLeaveNothingBehind) {
  // One client stays connected for the whole test, to show the clean-up takes only the clients
  // that ended.
  TFakeClientProcess& kept = Client();
  std::vector<int> ids;
  for (int i = 0; i < 10; ++i) {
    TFakeClientProcess& client = Client();
    ids.push_back(client.ConnectionId());
    // Each client ends without closing its connection.
    EXPECT_EQ(client.Finish(), 0) << client.Output();
  }
  EXPECT_TRUE(WaitFor([&] {
    for (int id : ids)
      if (IsOpen(id)) return false;
    return true;
  }));
  // A connection leaves the list before its sinks leave their points.
  EXPECT_TRUE(WaitFor([&] { return TraySinks() == 1; })) << TraySinks();
  TClientConnectionsManager* manager = GetClientConnectionsManager();
  // Only the kept client's connection is left in the list.
  EXPECT_EQ(manager->LockConnections().size(), 1u);
  manager->UnlockConnections();
  EXPECT_TRUE(IsOpen(kept.ConnectionId()));
  EXPECT_EQ(kept.Count(kClosed), 0);
}

// A client connecting sinks on new connections while broadcasts fail them:
// no deadlock (the CTest time-out would catch one), and in the end every
// failed connection is gone with its sink.
TEST_F(Broadcasts, ConnectsFromAClientRaceFailingBroadcasts) {
  // This client's tray sinks all fail their event, so every connection it opens is closed by the
  // first broadcast that reaches it.
  TFakeClientProcess& client = Client("answer ISrvTrayNotificatorEvents.OnShowMessage hr=0x80004005\n");
  std::string script;
  // 1000 new connections, each with a tray sink, on top of the one from Client(): 1001 connections
  // in all.
  for (int i = 0; i < 1000; ++i) script += "open\nsink GetTrayNotificator ISrvTrayNotificatorEvents\n";
  std::atomic<bool> done{false};
  std::thread broadcaster([&] {
    while (!done) Broadcast();
  });
  client.Send(script);
  // A loaded machine connects slowly; only a race that stops the
  // connects (or the closes) fails.
  EXPECT_TRUE(WaitForProgress([&] { return client.Count("reply Connect "); }, 1001))
      << client.Output().substr(0, 2000);
  done = true;
  broadcaster.join();
  // After the race, one more broadcast fails any connection that had not yet had an event.
  Broadcast();
  EXPECT_TRUE(WaitForProgress([&] { return TraySinks(); }, 0)) << TraySinks();
  // Every connection failed one event and was told once that it closed.
  EXPECT_TRUE(WaitForProgress([&] { return client.Count(kClosed); }, 1001)) << client.Count(kClosed);
  EXPECT_EQ(client.Finish(), 0);
  EXPECT_EQ(client.Count(kMessage), 1001);
  EXPECT_EQ(client.Count(kClosed), 1001);
}

// A client whose sink never answers holds up only its own callbacks: the
// broadcasts return, the other client gets every event, and closing all
// connections (the server's stop) does not wait for the hung call.
TEST_F(Broadcasts, AHungClientHoldsUpOnlyItself) {
  // This client's tray sink never answers its event.
  TFakeClientProcess& hung = Client("answer ISrvTrayNotificatorEvents.OnShowMessage delay=never\n");
  TFakeClientProcess& other = Client();
  const int idHung = hung.ConnectionId();
  // Three broadcasts: the hung client gets only the first, its later calls waiting behind the one
  // that never returns, while other gets all three.
  for (int i = 0; i < 3; ++i) Broadcast();
  ASSERT_TRUE(hung.WaitFor(kMessage)) << hung.Output();
  EXPECT_TRUE(other.WaitFor(kMessage, 3)) << other.Output();
  EXPECT_TRUE(IsOpen(idHung));
  // Must return although a call to the hung client is still out; the hung id is gone right after,
  // and other is told its connection closed.
  GetClientConnectionsManager()->CloseAllConnections();
  EXPECT_FALSE(IsOpen(idHung));
  EXPECT_TRUE(other.WaitFor(kClosed)) << other.Output();
  EXPECT_EQ(TraySinks(), 0);
  EXPECT_EQ(hung.Count(kMessage), 1) << hung.Output();
}

// A question still out when the server stops gets the negative answer at
// once, whatever the asked client does later.
TEST_F(Broadcasts, QuestionsOutAtTheStopAreAnsweredNo) {
  ComPtr<ISrvNetworkManager> networkManager;
  ASSERT_EQ(server->GetNetworkManager(&networkManager), S_OK);
  auto* network = dynamic_cast<TSrvNetworkManager*>(networkManager.Get());
  ComPtr<ISrvDataBaseManager> databaseManager;
  ASSERT_EQ(server->GetDBManager(&databaseManager), S_OK);
  auto* database = dynamic_cast<TSrvDataBaseManager*>(databaseManager.Get());
  ASSERT_TRUE(network && database);
  // Each case: the sink to connect, the asked method, the out value the client would answer yes
  // with, and the question asked on the server side.
  const struct {
    const char* sink;
    const char* method;
    const char* yes;            // the out value of a yes
    std::function<bool()> ask;  // true: the answer was yes
  } cases[] = {
      {"GetNetworkManager ISrvNetworkManagerEvents", "ISrvNetworkManagerEvents.AskCredentialsForNetEntry", "isApplied=1",
       [&] {
         QString user = QStringLiteral("old"), password;
         bool save = false;
         // The question names PC1 with the user "old"; the call's result is the answer.
         return network->AskCredentials(QStringLiteral("PC1"), user, save, password);
       }},
      {"GetDBManager ISrvPrepareDBEvents", "ISrvPrepareDBEvents.OnAllowAction", "AAllowAction=1",
       [&] {
         bool allow = true;
         // allow starts true, so 0 afterwards shows the question was answered no.
         database->AllowDatabaseAction(TDBAction::daRepair, allow);
         return allow;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // Each round makes its own connections manager and frees it at its end, since after
    // CloseAllConnections the manager asks nobody.
    CreateClientConnectionsManager();
    // The client would answer yes, but delay=never keeps it from answering at all.
    TFakeClientProcess& client = Client(std::string("answer ") + c.method + " " + c.yes + " delay=never\n");
    client.Send(std::string("sink ") + c.sink + "\n");
    ASSERT_TRUE(client.WaitFor("reply Connect 0x00000000", 2)) << client.Output();
    // -1 means the question has no answer yet.
    std::atomic<int> answer{-1};
    std::thread asking([&] { answer = c.ask() ? 1 : 0; });
    EXPECT_TRUE(client.WaitFor(std::string("callback 1 ") + c.method)) << client.Output();
    // The client got the question and has not answered, so the asking thread still waits.
    EXPECT_EQ(answer.load(), -1);
    GetClientConnectionsManager()->CloseAllConnections();
    asking.join();
    // The stop answered the waiting question no, although the client never answered.
    EXPECT_EQ(answer.load(), 0);
    // A new question after the stop began asks nobody.
    EXPECT_FALSE(c.ask());
    // The question after the stop reached no client: the method still appears once.
    EXPECT_EQ(client.Count(c.method), 1);
    // The client ends before its manager is freed.
    clients.clear();
    FreeClientConnectionsManager();
  }
}

// What a client's script makes its sinks answer: out values by name, the
// default (nothing given: zero and empty, the user who says no), and the
// exit after the answer.
TEST_F(Broadcasts, ScriptedAnswersCarryTheirValues) {
  ComPtr<ISrvNetworkManager> networkManager;
  ASSERT_EQ(server->GetNetworkManager(&networkManager), S_OK);
  // Both managers are reached as TCallbackPoints, whose Ask calls each sink of the IID and reports
  // how the question ended.
  auto* network = dynamic_cast<TCallbackPoints*>(networkManager.Get());
  ComPtr<ISrvDataBaseManager> databaseManager;
  ASSERT_EQ(server->GetDBManager(&databaseManager), S_OK);
  auto* database = dynamic_cast<TCallbackPoints*>(databaseManager.Get());
  ASSERT_TRUE(network && database);

  // Start values "old" and 7, so the checks show which values an answer overwrote.
  struct Credentials {
    QString user = QStringLiteral("old"), password = QStringLiteral("old");
    LONG save = 7, applied = 7;
  };
  auto ask = [&] {
    // Held by shared_ptr, so the lambda's copy keeps the values alive wherever Ask runs it.
    auto c = std::make_shared<Credentials>();
    EXPECT_EQ(network->Ask(ISrvNetworkManagerEvents::Iid,
                           [c](IUnknown* Sink) {
                             ComPtr<ISrvNetworkManagerEvents> events;
                             OleCheck(Sink->QueryInterface(ISrvNetworkManagerEvents::Iid,
                                                           reinterpret_cast<void**>(&events)));
                             OleCheck(events->AskCredentialsForNetEntry(QStringLiteral("PC1"), &c->user, &c->password,
                                                                        &c->save, &c->applied));
                             return true;
                           }),
              TAskEnd::Settled);
    return *c;
  };
  TFakeClientProcess& client = Client();
  client.Send("sink GetNetworkManager ISrvNetworkManagerEvents\n");
  ASSERT_TRUE(client.WaitFor("reply Connect 0x00000000", 2)) << client.Output();
  // No answer line: the client answers with zeros and empty strings, clearing the in-out user name
  // as well.
  const Credentials none = ask();
  EXPECT_EQ(none.user, QString());
  EXPECT_EQ(none.password, QString());
  EXPECT_EQ(none.save, 0);
  EXPECT_EQ(none.applied, 0);
  // The callback line shows the in values the client got: the entry name and the old user name.
  EXPECT_TRUE(client.WaitFor("callback 1 ISrvNetworkManagerEvents.AskCredentialsForNetEntry \"PC1\" \"old\"")) << client.Output();

  // Out values are given by name; isApplied=0x1 shows a hex number is read as 1, and the quoted
  // user name keeps its backslash and space.
  client.Send("answer ISrvNetworkManagerEvents.AskCredentialsForNetEntry AUserName=\"CORP\\Jo Ann\" APassword=Secret1 "
              "ASaveCredentials=1 isApplied=0x1\nget GetLogManager\n");
  // Once the line after it has run, the answer holds.
  ASSERT_TRUE(client.WaitFor("reply GetLogManager")) << client.Output();
  const Credentials given = ask();
  EXPECT_EQ(given.user, QStringLiteral("CORP\\Jo Ann"));
  EXPECT_EQ(given.password, QStringLiteral("Secret1"));
  EXPECT_EQ(given.save, 1);
  EXPECT_EQ(given.applied, 1);

  // exit: the answer still arrives, then the client ends by itself.
  client.Send("sink GetDBManager ISrvPrepareDBEvents\nanswer ISrvPrepareDBEvents.OnAllowAction AAllowAction=1 exit\n"
              "sleep 60000\n");
  // The count 3 takes in the tray sink from Client() and the network sink above.
  ASSERT_TRUE(client.WaitFor("reply Connect 0x00000000", 3)) << client.Output();
  // Starts at 0, so 1 afterwards can only come from the client's answer.
  auto allow = std::make_shared<LONG>(0);
  EXPECT_EQ(database->Ask(ISrvPrepareDBEvents::Iid,
                          [allow](IUnknown* Sink) {
                            ComPtr<ISrvPrepareDBEvents> events;
                            OleCheck(Sink->QueryInterface(ISrvPrepareDBEvents::Iid, reinterpret_cast<void**>(&events)));
                            OleCheck(events->OnAllowAction(1, allow.get()));
                            return true;
                          }),
            TAskEnd::Settled);
  EXPECT_EQ(*allow, 1);
  // The client ends by itself with 0 after answering, without running the sleep queued after the
  // answer.
  EXPECT_EQ(client.Wait(), 0);
  // Exactly one "exit" line in the client's output.
  EXPECT_EQ(client.Lines("exit"), std::vector<std::string>{"exit"});
  // Its leaving the bus closes its connection.
  EXPECT_TRUE(WaitFor([&] { return !IsOpen(client.ConnectionId()); }));
}

// Each bad answer line must end the client with exit code 2 and a single error line quoting it;
// the sleep after it would keep a client that accepted the line running.
TEST(FakeClientScript, BadAnswerLinesEndTheScript) {
  const auto folder = PrivateBus::Start();
  const char* lines[] = {
      "answer ISrvPrepareDBEvents.OnAllowAction Allowed=1",     // no such out parameter
      "answer ISrvPrepareDBEvents.OnAllowAction AActionKind=1",  // an in parameter
      "answer ISrvPrepareDBEvents.OnAllow",                      // no such method
      "answer ISrvPrepareDBEvents.OnAllowAction hr=fail",
      "answer ISrvPrepareDBEvents.OnAllowAction soon",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    TFakeClientProcess client(FAKE_CLIENT, folder / "bad.out");
    client.Send(std::string(line) + "\nsleep 60000\n");
    EXPECT_EQ(client.Wait(), 2);
    EXPECT_EQ(client.Lines("error"), std::vector<std::string>{std::string("error unknown line: ") + line});
  }
  // Not root, or not an account: the client refuses to start.
  for (const char* account : {"65534", "x:1", "1:"}) {
    TFakeClientProcess client(FAKE_CLIENT, folder / "as.out", {"--as", account});
    EXPECT_EQ(client.Wait(), 2) << account;
    EXPECT_NE(client.Output().find("fake-client: --as wants UID:GID[,GID...]"), std::string::npos) << client.Output();
  }
}

}  // namespace
