/*
 * Small conversions and display-name tables for values the views show. The Var*Def helpers return
 * the default only when the variant's type is QMetaType::Nullptr. An invalid QVariant is not
 * treated as null and goes through QVariant's own conversion, as does any other value.
 */
#include "Constants_Unit.h"

namespace {

bool IsNull(const QVariant& value) { return value.metaType().id() == QMetaType::Nullptr; }

}  // namespace

QString VarToStrDef(const QVariant& Value, const QString& Default) {
  return IsNull(Value) ? Default : Value.toString();
}

bool VarToBoolDef(const QVariant& Value, bool Default) { return IsNull(Value) ? Default : Value.toBool(); }

int VarToIntDef(const QVariant& Value, int Default) { return IsNull(Value) ? Default : Value.toInt(); }

// Example: 2 gives 2, while -1 or 7 give 4. The reverse conversion rejects 4, so a custom group
// has no entry type.
int EntryTypeToNodeType(int EntryType) { return EntryType >= 0 && EntryType <= 3 ? EntryType : 4; }

bool TryNodeTypeToEntryType(int NodeType, int& EntryType) {
  if (NodeType < 0 || NodeType > 3) return false;
  EntryType = NodeType;
  return true;
}

// Each table is indexed by its value. NodeTypeDisplayNames has the extra index 4 that
// EntryTypeToNodeType produces.
const char16_t* const BooleanDisplayNames[2] = {u"No", u"Yes"};
const char16_t* const NetEntryTypeDisplayNames[4] = {u"Network", u"Group", u"Organization Unit", u"Machine"};
const char16_t* const NodeTypeDisplayNames[5] = {u"Network", u"Group", u"Organization Unit", u"Machine",
                                                 u"Custom Group"};
const char16_t* const ResultCodeDisplayNames[4] = {u"Success", u"Warning", u"Error", u"Cancel"};
