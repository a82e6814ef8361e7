/*
 * Turns cell values into display text, sort keys and filter results, and maps filter operators and
 * sort orders to and from their stored names. A value's display text, not the value itself, is
 * what the filter tests. A sort key ranks a value by kind first (empty text, then numbers and
 * dates, then other text) and cxCompareKeys orders keys within a rank. The name tables are indexed
 * by each enum's underlying value, so table order and enum order must agree.
 */
#include "widgets/ViewValues.h"

#include <QDateTime>

#include <algorithm>
#include <array>

// Dates, date-times and booleans are formatted by their stored type whatever Kind says. Kind is
// consulted only for other types: a DateTime column holding, for example, a string that converts
// to a valid QDateTime shows it in local time. Anything else falls back to QVariant::toString.
QString cxDisplayText(TcxValueKind Kind, const QVariant& Value) {
  if (!Value.isValid() || Value.isNull()) return QString();
  switch (Value.typeId()) {
    case QMetaType::QDateTime:
      return Value.toDateTime().toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    case QMetaType::QDate:
      return Value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::Bool:
      return Value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
      break;
  }
  if (Kind == TcxValueKind::DateTime && Value.canConvert<QDateTime>()) {
    const QDateTime time = Value.toDateTime();
    if (time.isValid()) return time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
  }
  return Value.toString();
}

// An invalid or null value returns the key as default-constructed. Numeric types, date-times
// (milliseconds since the epoch) and dates (Julian day) share rank 2 and compare by Number.
// Anything else becomes text: rank 1 if its string is empty, rank 3 otherwise.
TcxSortKey cxMakeSortKey(const QVariant& Value) {
  TcxSortKey key;
  if (!Value.isValid() || Value.isNull()) return key;
  switch (Value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
      key.Rank = 2;
      key.Number = Value.toDouble();
      return key;
    case QMetaType::QDateTime:
      key.Rank = 2;
      key.Number = double(Value.toDateTime().toMSecsSinceEpoch());
      return key;
    case QMetaType::QDate:
      key.Rank = 2;
      key.Number = double(Value.toDate().toJulianDay());
      return key;
    default:
      break;
  }
  key.Text = Value.toString();
  key.Rank = key.Text.isEmpty() ? 1 : 3;
  return key;
}

namespace {

// QString::compare without case, with the common ASCII part done inline:
// sorts compare each text many times, and most texts are ASCII.
int CompareWithoutCase(const QString& A, const QString& B) {
  const char16_t* a = reinterpret_cast<const char16_t*>(A.constData());
  const char16_t* b = reinterpret_cast<const char16_t*>(B.constData());
  const qsizetype common = std::min(A.size(), B.size());
  // Only the shared prefix is scanned. If it matches, the shorter string sorts first, so "ab"
  // comes before "abc".
  for (qsizetype i = 0; i < common; ++i) {
    char16_t x = a[i];
    char16_t y = b[i];
    if (x == y) continue;
    if (x >= 0x80 || y >= 0x80) {
      // The rest as Qt folds it, from the start of a surrogate pair.
      const qsizetype from = i > 0 && QChar::isHighSurrogate(a[i - 1]) ? i - 1 : i;
      return QStringView(A).mid(from).compare(QStringView(B).mid(from), Qt::CaseInsensitive);
    }
    // ASCII upper case folds to lower by adding 32, so 'A' (65) compares as 'a' (97).
    if (x >= u'A' && x <= u'Z') x += 32;
    if (y >= u'A' && y <= u'Z') y += 32;
    if (x != y) return x < y ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

}  // namespace

// Rank decides first, so empty text sorts before any number and any number before non-empty text.
// Ranks other than 2 and 3 always compare equal.
int cxCompareKeys(const TcxSortKey& A, const TcxSortKey& B) {
  if (A.Rank != B.Rank) return A.Rank < B.Rank ? -1 : 1;
  if (A.Rank == 2) return A.Number < B.Number ? -1 : (A.Number > B.Number ? 1 : 0);
  if (A.Rank == 3) {
    // Case is ignored first; exact comparison only breaks ties. "apple" vs "Banana" gives -1 at
    // 'a' < 'b', while "Abc" vs "abc" folds equal and then gives -1 because 'A' (65) < 'a' (97),
    // so mixed-case duplicates still get a stable order.
    const int order = CompareWithoutCase(A.Text, B.Text);
    if (order) return order < 0 ? -1 : 1;
    const int exact = A.Text.compare(B.Text);
    return exact < 0 ? -1 : (exact > 0 ? 1 : 0);
  }
  return 0;
}

// Blank and NonBlank ignore Condition.Value and treat whitespace-only text as blank. An operator
// value outside the listed cases matches nothing.
bool cxFilterMatches(const TcxFilterCondition& Condition, const QString& Text) {
  switch (Condition.Operator) {
    case TcxFilterOperator::Equal:
      return Text.compare(Condition.Value, Qt::CaseInsensitive) == 0;
    case TcxFilterOperator::NotEqual:
      return Text.compare(Condition.Value, Qt::CaseInsensitive) != 0;
    case TcxFilterOperator::Contains:
      return Text.contains(Condition.Value, Qt::CaseInsensitive);
    case TcxFilterOperator::BeginsWith:
      return Text.startsWith(Condition.Value, Qt::CaseInsensitive);
    case TcxFilterOperator::Blank:
      return Text.trimmed().isEmpty();
    case TcxFilterOperator::NonBlank:
      return !Text.trimmed().isEmpty();
  }
  return false;
}

namespace {
constexpr std::array<const char*, 6> kOperatorNames = {"Equal", "NotEqual", "Contains", "BeginsWith", "Blank", "NonBlank"};
constexpr std::array<const char*, 3> kSortOrderNames = {"None", "Ascending", "Descending"};
}  // namespace

// Indexes the table by the enum's underlying value, so the value must be one of the six listed.
QString cxFilterOperatorName(TcxFilterOperator Operator) {
  return QString::fromLatin1(kOperatorNames[static_cast<size_t>(Operator)]);
}

// Needs an exact, case-sensitive match. On failure it returns false and leaves Operator unchanged.
bool cxFilterOperatorFromName(const QString& Name, TcxFilterOperator& Operator) {
  for (size_t i = 0; i < kOperatorNames.size(); ++i)
    if (Name == QLatin1String(kOperatorNames[i])) {
      Operator = static_cast<TcxFilterOperator>(i);
      return true;
    }
  return false;
}

QString cxSortOrderName(TcxSortOrder Order) { return QString::fromLatin1(kSortOrderNames[static_cast<size_t>(Order)]); }

// Same lookup as for operators: exact match only, and Order is untouched when no name matches.
bool cxSortOrderFromName(const QString& Name, TcxSortOrder& Order) {
  for (size_t i = 0; i < kSortOrderNames.size(); ++i)
    if (Name == QLatin1String(kSortOrderNames[i])) {
      Order = static_cast<TcxSortOrder>(i);
      return true;
    }
  return false;
}
