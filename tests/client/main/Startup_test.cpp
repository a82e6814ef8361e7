// The single-instance rule in this process.
#include <gtest/gtest.h>

#include "DusklaneStartup_Unit.h"
#include "TestFolders.h"

namespace {

TEST(SingleInstance, NameOfTheKey) {
  EXPECT_EQ(InstanceSemaphoreName(QStringLiteral("Quorlin Dusklane5")), QStringLiteral("RUNONCE_Quorlin Dusklane5"));
  EXPECT_EQ(InstanceSemaphoreName(QStringLiteral("A\\B\\C")), QStringLiteral("RUNONCE_A.B.C"));
  EXPECT_EQ(InstanceSemaphoreName(QString(300, QLatin1Char('x'))).size(), 8 + 268);
}

TEST(SingleInstance, TheFirstHolderKeepsLaterStartsOut) {
  test::ScopedMachineRoot root;
  EXPECT_FALSE(IsInstanceRunning(QStringLiteral("Quorlin Dusklane5"), false));
  EXPECT_TRUE(IsInstanceRunning(QStringLiteral("Quorlin Dusklane5"), true));
  ReleaseInstance();
  EXPECT_FALSE(IsInstanceRunning(QStringLiteral("Quorlin Dusklane5"), false));
  ReleaseInstance();
}

}  // namespace
