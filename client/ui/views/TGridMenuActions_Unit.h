// The operations of the grids' header and group-by-box menus. Each is a row
// of one table: its name, caption, picture, its rules for the column under
// the mouse (checked, enabled, visible) and what it does to the view. The
// classes below only pick their row; the base answers the menu from it.
#pragma once

#include <QString>

#include "widgets/GridPopupMenu.h"

// A rule or an action on the view, for the column under the mouse (null
// when the hit is not a column).
using TGridOperationRule = bool (*)(TcxGridTableView* View, TcxGridColumn* Column);
using TGridOperationAction = void (*)(TcxGridTableView* View, TcxGridColumn* Column);

struct TGridOperationRow {
  const char* Name;  // the class's name, which its menu item carries
  const char* Caption;
  const char* ImageName;  // a picture of the program's resources; null for none
  TGridOperationRule Down;
  TGridOperationRule Enabled;
  TGridOperationRule Visible;
  TGridOperationAction Action;
  // The caption while AlternateWhen holds; null for none.
  const char* AlternateCaption = nullptr;
  TGridOperationRule AlternateWhen = nullptr;
};

class TGridBasePopupMenuOperation : public TcxGridTablePopupMenuOperation {
 public:
  explicit TGridBasePopupMenuOperation(const TGridOperationRow& Row);

  // The operation's name, which its menu item carries as object name.
  const QString& Name() const { return FName; }
  int ImageIndex = -1;
  // A picture of the program's resources for the item; empty for none.
  const QString& ImageName() const { return FImageName; }
  // The column under the mouse for a column hit (a header, or a column
  // button of the group-by box), else null.
  TcxGridColumn* HitColumn() const;

  QString GetCaption() const override;
  bool GetEnabled() const override { return FRow.Enabled(View(), HitColumn()); }
  bool GetVisible() const override { return FRow.Visible(View(), HitColumn()); }
  bool GetDown() const override { return FRow.Down(View(), HitColumn()); }
  void Execute() override { FRow.Action(View(), HitColumn()); }

 private:
  const TGridOperationRow& FRow;
  QString FName;
  QString FImageName;
};

// An operation on the hit column.
class TGridTableColumnMenuOperation : public TGridBasePopupMenuOperation {
 public:
  using TGridBasePopupMenuOperation::TGridBasePopupMenuOperation;
};

// The header menu's operations.
class TGridColumnExpand : public TGridTableColumnMenuOperation {
 public:
  TGridColumnExpand();
};
class TGridColumnCollapse : public TGridTableColumnMenuOperation {
 public:
  TGridColumnCollapse();
};
class TGridSortColumnAsc : public TGridTableColumnMenuOperation {
 public:
  TGridSortColumnAsc();
};
class TGridSortColumnDesc : public TGridTableColumnMenuOperation {
 public:
  TGridSortColumnDesc();
};
class TGridClearSorting : public TGridBasePopupMenuOperation {
 public:
  TGridClearSorting();
};
class TGridGroupByThisField : public TGridTableColumnMenuOperation {
 public:
  TGridGroupByThisField();
};
class TGridGroupByBox : public TGridBasePopupMenuOperation {
 public:
  TGridGroupByBox();
};
class TGridRemoveColumn : public TGridTableColumnMenuOperation {
 public:
  TGridRemoveColumn();
};
class TGridFieldChooser : public TGridBasePopupMenuOperation {
 public:
  TGridFieldChooser();
};
class TGridBestFit : public TGridTableColumnMenuOperation {
 public:
  TGridBestFit();
};
class TGridBestFitAllColumns : public TGridBasePopupMenuOperation {
 public:
  TGridBestFitAllColumns();
};
class TGridClearFiltering : public TGridBasePopupMenuOperation {
 public:
  TGridClearFiltering();
};
class TGridFilterEditor : public TGridTableColumnMenuOperation {
 public:
  TGridFilterEditor();
};

// The group-by box menu's operations.
class TGridExpandAll : public TGridBasePopupMenuOperation {
 public:
  TGridExpandAll();
};
class TGridCollapseAll : public TGridBasePopupMenuOperation {
 public:
  TGridCollapseAll();
};
class TGridClearGrouping : public TGridBasePopupMenuOperation {
 public:
  TGridClearGrouping();
};

class TGridHeaderPopupMenuOperations : public TcxGridPopupMenuOperations {
 public:
  TGridHeaderPopupMenuOperations();
};

class TGridGroupBoxPopupMenuOperations : public TcxGridPopupMenuOperations {
 public:
  TGridGroupBoxPopupMenuOperations();
};
