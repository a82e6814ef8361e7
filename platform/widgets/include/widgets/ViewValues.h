// How the grid and the tree list show, order and filter cell values.
#pragma once

#include <QString>
#include <QVariant>

enum class TcxValueKind { Text, Integer, Boolean, DateTime, ImageCombo, ProgressBar, ImageIndex };
enum class TcxSortOrder { None, Ascending, Descending };

// The text of a value: dates as "dd.MM.yyyy hh:mm:ss" (local time), Boolean
// values "True" or "False", null as "". Image-combo columns map values
// through their items before they get here.
QString cxDisplayText(TcxValueKind Kind, const QVariant& Value);

// A value reduced for ordering: null before empty text before numbers and
// dates before other text; text compares without case.
struct TcxSortKey {
  quint8 Rank = 0;
  double Number = 0;
  QString Text;
};
TcxSortKey cxMakeSortKey(const QVariant& Value);
int cxCompareKeys(const TcxSortKey& A, const TcxSortKey& B);
inline int cxCompareValues(const QVariant& A, const QVariant& B) {
  return cxCompareKeys(cxMakeSortKey(A), cxMakeSortKey(B));
}

// The conditions of a column filter, on the shown text of a cell.
enum class TcxFilterOperator { Equal, NotEqual, Contains, BeginsWith, Blank, NonBlank };
struct TcxFilterCondition {
  TcxFilterOperator Operator = TcxFilterOperator::Equal;
  QString Value;
};
bool cxFilterMatches(const TcxFilterCondition& Condition, const QString& Text);
// The name of an operator in layouts and the filter editor, and back (false
// for an unknown name).
QString cxFilterOperatorName(TcxFilterOperator Operator);
bool cxFilterOperatorFromName(const QString& Name, TcxFilterOperator& Operator);
QString cxSortOrderName(TcxSortOrder Order);
bool cxSortOrderFromName(const QString& Name, TcxSortOrder& Order);
