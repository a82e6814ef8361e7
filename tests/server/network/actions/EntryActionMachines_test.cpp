// Inventory entries as the machines of the actions: the MAC address that
// retrieval finds is kept in the entry, and Wake On LAN reads it there.
#include "../inventory/InventoryFixture.h"

#include "TNetEntryActionMachine_Unit.h"

using namespace inventory_test;

namespace {

TEST_F(InventoryTest, EntriesKeepTheMacAddressOfTheirMachine) {
  Load();
  Root = Manager->GetNetworkRootEntry();
  Workgroup = Manager->AddEntry("WORKGROUP", Root, false, false, netGroup, "", "");
  PC11 = static_cast<TMachineNetEntry*>(Manager->AddEntry("PC11", Workgroup, false, false, netMachine, "", ""));
  PC11->NeedsDataCollection = true;
  auto machines = ActionMachinesOf({PC11, Workgroup});
  auto* pc11 = dynamic_cast<IMachineMACAddress*>(machines[0].get());
  ASSERT_NE(pc11, nullptr);
  EXPECT_TRUE(pc11->GetMACAddress().isEmpty());
  pc11->SetMACAddress(QStringLiteral("00-1A-2B-3C-4D-11"));
  EXPECT_EQ(PC11->GetMACAddress(), QStringLiteral("00-1A-2B-3C-4D-11"));
  EXPECT_EQ(pc11->GetMACAddress(), QStringLiteral("00-1A-2B-3C-4D-11"));
  pc11->ClearNeedsDataCollection();
  EXPECT_FALSE(PC11->NeedsDataCollection);
  // A group keeps none.
  auto* group = dynamic_cast<IMachineMACAddress*>(machines[1].get());
  group->SetMACAddress(QStringLiteral("00-1A-2B-3C-4D-12"));
  EXPECT_TRUE(group->GetMACAddress().isEmpty());
}

}  // namespace
