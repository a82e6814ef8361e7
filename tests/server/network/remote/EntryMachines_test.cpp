// Inventory entries reach their machines: the stored credentials of a group
// are qualified for the target and carried by the connection.
#include "../inventory/InventoryFixture.h"

#include "RemoteTestSupport.h"
#include "TNetEntryRemoteMachine_Unit.h"
#include "TRemoteConnection_Unit.h"
#include "win/WinError.h"

using namespace inventory_test;

namespace {

TEST_F(InventoryTest, GroupCredentialsReachTheirMachines) {
  test::SimNetwork net(test::kRemoteNetwork);
  Load();
  Root = Manager->GetNetworkRootEntry();
  Corp = Manager->AddEntry("CORP", Root, false, false, netGroup, "corp.test", "");
  PC12 = static_cast<TMachineNetEntry*>(Manager->AddEntry("PC12", Corp, false, false, netMachine, "", ""));
  Workgroup = Manager->AddEntry("WORKGROUP", Root, false, false, netGroup, "", "");
  PC11 = static_cast<TMachineNetEntry*>(Manager->AddEntry("PC11", Workgroup, false, false, netMachine, "", ""));
  // Credentials are set on the two groups, not on the machines, so each machine can connect only
  // through those of the group it sits under.
  Workgroup->SetCredentials("admin", "Pc11Pw");
  Corp->SetCredentials("admin", "Pc12Pw");

  test::OnMachine admin(net.Root("ADMIN"));
  // The loop below covers only the two machines; index 2 is the CORP group itself, checked after
  // the loop.
  auto machines = RemoteMachinesOf({PC11, PC12, Corp});
  for (int i = 0; i < 2; ++i) {
    IRemoteMachine* machine = machines[i].get();
    ASSERT_EQ(machine->ResolveIPAddress(), 0u);
    // Index i maps to address 11 + i, so PC11 shows net.Address(11) and PC12 shows net.Address(12)
    // after its name.
    EXPECT_EQ(machine->GetDisplayName().toStdString(),
              machine->GetName().toStdString() + " (" + net.Address(11 + i) + ")");
    TRemoteConnection connection(machine);
    EXPECT_EQ(connection.Connect(), 0u) << machine->GetName().toStdString();
    EXPECT_TRUE(connection.UsesAlternateCredentials());
  }
  QString user, password;
  ASSERT_TRUE(machines[1]->FindAlternateCredentials(user, password));
  EXPECT_EQ(user, "admin@corp.test");
  EXPECT_EQ(machines[2]->GetEntryType(), netGroup);
  // A group entry has no address to resolve, so resolving it fails with E_FAIL rather than
  // success.
  EXPECT_EQ(machines[2]->ResolveIPAddress(), static_cast<DWORD>(E_FAIL));

  // The machine object already exists, yet a new connection is refused, so the group's credentials
  // are read when connecting and not when the machine was made.
  Corp->SetCredentials("admin", "wrong");
  TRemoteConnection refused(machines[1].get());
  EXPECT_EQ(refused.Connect(), ERROR_ACCESS_DENIED);
}

}  // namespace
