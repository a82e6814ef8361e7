/*
 * Checks the version helpers against the running build and against fixed versions, and the
 * constant tables and conversions against literal values. Short version strings drop a zero
 * release, FormatFileVersion fills each %d in order and turns %% into %, and an all -1 version
 * formats to empty text. The kind and variant helpers fall back to a default only for out-of-range
 * or null input.
 */
#include <gtest/gtest.h>

#include "AppVersionUtils_Unit.h"
#include "Constants_Unit.h"

TEST(AppVersion, TheBuildCarriesTheProductVersion) {
  const TFileVersion v = GetFileVersion();
  EXPECT_EQ(v.Major, 5);
  EXPECT_EQ(v.Minor, 0);
  EXPECT_GE(v.Release, 0);
  EXPECT_GE(v.Build, 0);
  EXPECT_EQ(GetProductEdition(QStringLiteral("Quorlin Dusklane")), 0);
  EXPECT_EQ(FormatFileVersion(QStringLiteral("%d.%d.%d.%d")),
            QStringLiteral("%1.%2.%3.%4").arg(v.Major).arg(v.Minor).arg(v.Release).arg(v.Build));
  // A zero release gives 5.0; any other release is appended, as with 5.0.5 below.
  EXPECT_EQ(GetShortVersionString(), v.Release ? QStringLiteral("5.0.%1").arg(v.Release) : QStringLiteral("5.0"));
}

TEST(AppVersion, ShortAndFormattedVersions) {
  const struct {
    TFileVersion version;
    const char* shortText;
    const char* full;
  } cases[] = {
      {{5, 0, 0, 123}, "5.0", "5.0.0.123"},
      {{5, 1, 2, 0}, "5.1.2", "5.1.2.0"},
      {{5, 0, 5, 1417}, "5.0.5", "5.0.5.1417"},
      {{-1, -1, -1, -1}, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetShortVersionString(c.version), c.shortText);
    EXPECT_EQ(FormatFileVersion(QStringLiteral("%d.%d.%d.%d"), c.version), c.full);
  }
  // The single %d takes Major, 5, and %% becomes %, giving v5 (100%).
  EXPECT_EQ(FormatFileVersion(QStringLiteral("v%d (100%%)"), {5, 0, 0, 1}), "v5 (100%)");
}

TEST(AppVersion, EditionWords) {
  EXPECT_FALSE(EditionToStr(10).isEmpty());
  EXPECT_FALSE(EditionToStr(30).isEmpty());
  EXPECT_TRUE(EditionToStr(0).isEmpty());
  EXPECT_TRUE(EditionToStr(15).isEmpty());
}

TEST(Constants, DisplayNames) {
  EXPECT_EQ(QString::fromUtf16(BooleanDisplayNames[0]), "No");
  EXPECT_EQ(QString::fromUtf16(BooleanDisplayNames[1]), "Yes");
  const char* entries[] = {"Network", "Group", "Organization Unit", "Machine"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(QString::fromUtf16(NetEntryTypeDisplayNames[i]), entries[i]);
    // The first four names are shared by both tables; only NodeTypeDisplayNames has a fifth,
    // Custom Group.
    EXPECT_EQ(QString::fromUtf16(NodeTypeDisplayNames[i]), entries[i]);
  }
  EXPECT_EQ(QString::fromUtf16(NodeTypeDisplayNames[4]), "Custom Group");
  const char* results[] = {"Success", "Warning", "Error", "Cancel"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(QString::fromUtf16(ResultCodeDisplayNames[i]), results[i]);
}

TEST(Constants, EntryAndNodeKinds) {
  for (int kind : {0, 1, 2, 3}) EXPECT_EQ(EntryTypeToNodeType(kind), kind);
  // Kinds 0 to 3 map to themselves, and anything else, including 7 and -1, maps to 4. The reverse
  // refuses 4 and leaves type at its previous 2.
  EXPECT_EQ(EntryTypeToNodeType(7), 4);
  EXPECT_EQ(EntryTypeToNodeType(-1), 4);
  int type = -5;
  EXPECT_TRUE(TryNodeTypeToEntryType(2, type));
  EXPECT_EQ(type, 2);
  EXPECT_FALSE(TryNodeTypeToEntryType(4, type));
  EXPECT_EQ(type, 2);
}

TEST(Constants, NullVariantsGiveTheDefault) {
  const QVariant null = QVariant::fromValue(nullptr);
  EXPECT_EQ(VarToStrDef(null, QStringLiteral("d")), "d");
  EXPECT_EQ(VarToIntDef(null, 7), 7);
  EXPECT_TRUE(VarToBoolDef(null, true));
  // Non-null variants are converted even across types, and false is kept rather than replaced by
  // the default true.
  EXPECT_EQ(VarToStrDef(QVariant(12), QStringLiteral("d")), "12");
  EXPECT_EQ(VarToIntDef(QVariant(QStringLiteral("12")), 7), 12);
  EXPECT_FALSE(VarToBoolDef(QVariant(false), true));
}
