/*
 * Moves one column's state to and from its named section of a layout. Reading starts from the
 * caller's values, so any key left out keeps what Current held.
 */
#include "ColumnLayout.h"

void cxWriteColumnLayout(TLayoutIni& Layout, const TcxColumnLayout& Column, bool Grouping) {
  TLayoutIni::Section& section = Layout.Add(Column.Name);
  // Visible is stored as 1 or 0.
  section.Set(QStringLiteral("Visible"), Column.Visible ? 1 : 0);
  section.Set(QStringLiteral("Width"), Column.Width);
  section.Set(QStringLiteral("Position"), Column.Position);
  section.Set(QStringLiteral("SortOrder"), cxSortOrderName(Column.SortOrder));
  section.Set(QStringLiteral("SortIndex"), Column.SortIndex);
  // GroupIndex is written only for views that group, and it is read back under the same flag.
  if (Grouping) section.Set(QStringLiteral("GroupIndex"), Column.GroupIndex);
}

bool cxReadColumnLayout(const TLayoutIni& Layout, TcxColumnLayout& Current, bool Grouping) {
  const TLayoutIni::Section* section = Layout.Find(Current.Name);
  // A missing section leaves every field of Current as it was.
  if (!section) return false;
  Current.Visible = section->Bool(QStringLiteral("Visible"), Current.Visible);
  Current.Width = section->Int(QStringLiteral("Width"), Current.Width);
  // By the time this throws, Visible and Width have already been written into Current, so callers
  // read into a copy.
  if (Current.Width < 0) throw ELayoutError(QStringLiteral("[%1] Width is negative").arg(Current.Name));
  Current.Position = section->Int(QStringLiteral("Position"), Current.Position);
  // A SortOrder key that is absent keeps the current order. A key that is present but names no
  // known order throws.
  if (section->Has(QStringLiteral("SortOrder")) &&
      !cxSortOrderFromName(section->Text(QStringLiteral("SortOrder")), Current.SortOrder))
    throw ELayoutError(QStringLiteral("[%1] SortOrder is unknown").arg(Current.Name));
  Current.SortIndex = section->Int(QStringLiteral("SortIndex"), Current.SortIndex);
  if (Grouping) Current.GroupIndex = section->Int(QStringLiteral("GroupIndex"), Current.GroupIndex);
  return true;
}
