// Display names and conversions of the values the views show.
#pragma once

#include <QString>
#include <QVariant>

// Default when Value is Null, else the value converted.
QString VarToStrDef(const QVariant& Value, const QString& Default);
bool VarToBoolDef(const QVariant& Value, bool Default);
int VarToIntDef(const QVariant& Value, int Default);

// Network entry kinds 0..3 map to the tree-node kinds of the same number;
// anything else is a custom group (4).
int EntryTypeToNodeType(int EntryType);
// A stored node kind 0..3 gives the entry type of that number.
bool TryNodeTypeToEntryType(int NodeType, int& EntryType);

extern const char16_t* const BooleanDisplayNames[2];
extern const char16_t* const NetEntryTypeDisplayNames[4];
extern const char16_t* const NodeTypeDisplayNames[5];
extern const char16_t* const ResultCodeDisplayNames[4];
