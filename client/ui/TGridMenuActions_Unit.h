// The operations of the grids' header and group-by-box menus. Each knows its
// caption, picture and state for the column under the mouse, and what it
// does to the view.
#pragma once

#include <QString>

#include "widgets/GridPopupMenu.h"

class TGridBasePopupMenuOperation : public TcxGridTablePopupMenuOperation {
 public:
  TGridBasePopupMenuOperation(const QString& Name, const QString& Caption, const QString& ImageName = QString());

  // The operation's name, which its menu item carries as object name.
  const QString& Name() const { return FName; }
  int ImageIndex = -1;
  // A picture of the program's resources for the item; empty for none.
  const QString& ImageName() const { return FImageName; }
  // The column under the mouse for a column hit (a header, or a column
  // button of the group-by box), else null.
  TcxGridColumn* HitColumn() const;

 private:
  QString FName;
  QString FImageName;
};

// An operation on the hit column.
class TGridTableColumnMenuOperation : public TGridBasePopupMenuOperation {
 public:
  using TGridBasePopupMenuOperation::TGridBasePopupMenuOperation;

 protected:
  // True when there is a hit column that is a grouping column.
  bool HitColumnGrouped() const;
};

class TGridColumnExpand : public TGridTableColumnMenuOperation {
 public:
  TGridColumnExpand();
  bool GetEnabled() const override { return HitColumnGrouped(); }
  bool GetVisible() const override { return HitColumnGrouped(); }
  void Execute() override;
};

class TGridColumnCollapse : public TGridTableColumnMenuOperation {
 public:
  TGridColumnCollapse();
  bool GetEnabled() const override { return HitColumnGrouped(); }
  bool GetVisible() const override { return HitColumnGrouped(); }
  void Execute() override;
};

class TGridSortColumn : public TGridTableColumnMenuOperation {
 public:
  TGridSortColumn(const QString& Name, const QString& Caption, const QString& ImageName, TcxSortOrder Order);
  bool GetDown() const override;
  bool GetEnabled() const override;
  bool GetVisible() const override;
  void Execute() override;

 private:
  TcxSortOrder FOrder;
};

class TGridSortColumnAsc : public TGridSortColumn {
 public:
  TGridSortColumnAsc();
};

class TGridSortColumnDesc : public TGridSortColumn {
 public:
  TGridSortColumnDesc();
};

class TGridClearSorting : public TGridBasePopupMenuOperation {
 public:
  TGridClearSorting();
  bool GetEnabled() const override;
  bool GetVisible() const override;
  void Execute() override;
};

class TGridGroupByThisField : public TGridTableColumnMenuOperation {
 public:
  TGridGroupByThisField();
  QString GetCaption() const override;
  bool GetEnabled() const override;
  bool GetVisible() const override;
  void Execute() override;
};

class TGridGroupByBox : public TGridBasePopupMenuOperation {
 public:
  TGridGroupByBox();
  QString GetCaption() const override;
  bool GetDown() const override;
  bool GetVisible() const override;
  void Execute() override;
};

class TGridRemoveColumn : public TGridTableColumnMenuOperation {
 public:
  TGridRemoveColumn();
  bool GetVisible() const override;
  void Execute() override;
};

class TGridFieldChooser : public TGridBasePopupMenuOperation {
 public:
  TGridFieldChooser();
  bool GetDown() const override;
  void Execute() override;
};

class TGridBestFit : public TGridTableColumnMenuOperation {
 public:
  TGridBestFit();
  bool GetEnabled() const override;
  bool GetVisible() const override;
  void Execute() override;
};

class TGridBestFitAllColumns : public TGridBasePopupMenuOperation {
 public:
  TGridBestFitAllColumns();
  bool GetVisible() const override;
  void Execute() override;
};

class TGridClearFiltering : public TGridBasePopupMenuOperation {
 public:
  TGridClearFiltering();
  bool GetVisible() const override;
  void Execute() override;
};

class TGridFilterEditor : public TGridTableColumnMenuOperation {
 public:
  TGridFilterEditor();
  bool GetVisible() const override;
  void Execute() override;
};

// The group-by box's operations: each is enabled while the view is grouped
// and shown while it allows grouping.
class TGridGroupingOperation : public TGridBasePopupMenuOperation {
 public:
  using TGridBasePopupMenuOperation::TGridBasePopupMenuOperation;
  bool GetEnabled() const override;
  bool GetVisible() const override;
};

class TGridExpandAll : public TGridGroupingOperation {
 public:
  TGridExpandAll();
  void Execute() override;
};

class TGridCollapseAll : public TGridGroupingOperation {
 public:
  TGridCollapseAll();
  void Execute() override;
};

class TGridClearGrouping : public TGridGroupingOperation {
 public:
  TGridClearGrouping();
  void Execute() override;
};

class TGridHeaderPopupMenuOperations : public TcxGridPopupMenuOperations {
 public:
  TGridHeaderPopupMenuOperations();
};

class TGridGroupBoxPopupMenuOperations : public TcxGridPopupMenuOperations {
 public:
  TGridGroupBoxPopupMenuOperations();
};
