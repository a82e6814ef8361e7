// How the grid and the tree list show, order and filter cell values.
#pragma once

#include <QString>
#include <QVariant>

#include <algorithm>
#include <vector>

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

// Orders Items stably by their keys, read once each: Key(Item, k) for the
// k-th sort column, which sorts descending where Descending[k] is set.
template <typename KeyOf>
void cxSortByKeys(std::vector<int>& Items, const std::vector<bool>& Descending, KeyOf Key) {
  const size_t width = Descending.size();
  if (width == 0 || Items.size() < 2) return;
  std::vector<TcxSortKey> keys(Items.size() * width);
  for (size_t i = 0; i < Items.size(); ++i)
    for (size_t k = 0; k < width; ++k) keys[i * width + k] = Key(Items[i], k);
  std::vector<size_t> order(Items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    for (size_t k = 0; k < width; ++k) {
      const int result = cxCompareKeys(keys[a * width + k], keys[b * width + k]);
      if (result) return Descending[k] ? result > 0 : result < 0;
    }
    return false;
  });
  std::vector<int> sorted(Items.size());
  for (size_t i = 0; i < order.size(); ++i) sorted[i] = Items[order[i]];
  Items.swap(sorted);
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
