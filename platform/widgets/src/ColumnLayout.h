// The part of a view's layout that each column writes: a section named
// after the column.
#pragma once

#include <QString>

#include "widgets/LayoutIni.h"
#include "widgets/ViewValues.h"

struct TcxColumnLayout {
  QString Name;
  bool Visible = true;
  int Width = 0;
  int Position = 0;
  TcxSortOrder SortOrder = TcxSortOrder::None;
  int SortIndex = -1;
  int GroupIndex = -1;
};

void cxWriteColumnLayout(TLayoutIni& Layout, const TcxColumnLayout& Column, bool Grouping);
// The column's state from its section, keys left out keeping Current; false
// when the layout has no section for it. Raises ELayoutError on a bad value.
bool cxReadColumnLayout(const TLayoutIni& Layout, TcxColumnLayout& Current, bool Grouping);
