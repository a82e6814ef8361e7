// The frame of the preference group "Application Layouts" on the Layouts
// page: the stored window layouts, and New, Rename, Delete, Use Layout and
// Reset. Changes are kept as pending operations and carried out on the
// layout manager, in the order they were made, when the values are saved
// (OK or Apply); loading the values again discards them.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "TBasePreferenceGroupUI_Frame.h"

class QAction;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TBaseLayoutManager;

struct TLayoutOperation {
  enum TKind : std::uint8_t { Create = 0, Rename = 1, Delete = 2, Use = 3, Reset = 4 };
  TKind Kind;
  QString Name;    // for a rename: the new name
  QString Second;  // create: the base layout; rename: the old name
};

class TPrefGroupApplicationLayoutsUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupApplicationLayoutsUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;
  void UpdateControls() override;
  void BeforeShow() override;
  void SaveValues() override;

  // The commands, as the buttons and the context menu run them.
  void aiNewExecute();
  void aiRenameSelectedExecute();
  void aiDeleteSelectedExecute();
  void aiUseSelectedExecute();
  void aiResetSelectedExecute();

  const std::vector<TLayoutOperation>& PendingOperations() const { return FOperations; }
  const QString& ActiveName() const { return FActiveName; }
  QTreeWidget* TreeList() const { return LayoutTreeList; }

  static constexpr int MaxLayoutNameLength = 60;

 private:
  // The stored layouts, the defaults too; what was pending is dropped.
  void Load(bool Defaults) override;
  static TBaseLayoutManager* LayoutManager();
  bool IsActive(const QString& Name) const;
  QStringList RowNames() const;
  QTreeWidgetItem* FocusedRow() const;
  QTreeWidgetItem* AddRow(const QString& Name);
  // Greys the active row and lets only the others be edited.
  void RepaintRows();
  void RowEdited(QTreeWidgetItem* Item);
  void BringDialogToFront();

  QTreeWidget* LayoutTreeList = nullptr;
  QAction* aiDeleteSelected = nullptr;
  QAction* aiRenameSelected = nullptr;
  QAction* aiNew = nullptr;
  QAction* aiUseSelected = nullptr;
  QAction* aiResetSelected = nullptr;
  QString FActiveName;
  std::vector<TLayoutOperation> FOperations;
  bool FFilling = false;
};
