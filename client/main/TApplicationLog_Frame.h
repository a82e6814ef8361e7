// The application-log pane: the server's or the client's log as a tree of
// operations with their messages below them, a details box with the full
// text of the focused entry, and bars to choose the source, clear the log,
// expand or collapse the tree and reach the log's preferences. The owner
// makes the two data sources and hands them over; the frame only shows
// them. The source last chosen is kept in the settings ("Application Log",
// "DisplayType").
#pragma once

#include <QFrame>

#include "ISkinChangeListener_Unit.h"

class QAction;
class QComboBox;
class QIODevice;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolBar;
class TcxTreeListColumn;
class TcxTreeListCustomDataSource;
class TcxVirtualTreeListEx;

class TApplicationLogFrame : public QFrame, public ISkinChangeListener {
  Q_OBJECT

 public:
  explicit TApplicationLogFrame(QWidget* Owner = nullptr);
  ~TApplicationLogFrame() override;

  // Each source becomes its item's; the shown one is bound at once (null
  // unbinds it). Not owned: the owner unsets a source before freeing it.
  void SetServerLogDataSource(TcxTreeListCustomDataSource* Source);
  void SetClientLogDataSource(TcxTreeListCustomDataSource* Source);

  // The tree's layout (columns, widths, sort). Restoring makes and removes
  // no column and raises on a malformed layout before anything changes.
  void StoreToIniFile(const QString& FileName) const;
  void RestoreFromIniFile(const QString& FileName);
  void StoreToStream(QIODevice* Stream) const;
  void RestoreFromStream(QIODevice* Stream);

  void SetShowDetailsPane(bool Value);
  bool GetShowDetailsPane() const;
  // Wrapped messages: rows grow to show the whole text; otherwise they are
  // cut with an ellipsis.
  void SetWrapText(bool Value);
  bool GetWrapText() const;

  // ISkinChangeListener: the details box takes the theme's content colour.
  void SkinChanged(const QString& SkinName) override;

  // Positions of "Server" and "Client" in the source list.
  int ServerItemIndex() const { return FServerItemIndex; }
  int ClientItemIndex() const { return FClientItemIndex; }
  // The source list's data source of an item, null when none is set.
  TcxTreeListCustomDataSource* ItemSource(int ItemIndex) const;

  TcxVirtualTreeListEx* tvLog() const { return FLog; }
  QComboBox* cbAppLogSource() const { return FSource; }
  QPlainTextEdit* memDetailedMessage() const { return FDetails; }
  QMenu* pmLog() const { return FPopup; }
  QAction* aiClearApplicationLog() const { return FClear; }
  QAction* aiConfigureAppLog() const { return FConfigure; }
  QAction* aiFullExpand() const { return FExpand; }
  QAction* aiFullCollapse() const { return FCollapse; }
  QAction* aiWrapLogMessages() const { return FWrap; }
  QAction* aiShowDetailsPane() const { return FShowDetails; }

 private:
  void CreateTree();
  void CreateActions();
  void CreateBars();
  void SetItemSource(int ItemIndex, TcxTreeListCustomDataSource* Source);

  void cbAppLogSourceChange();
  void tlApplicationLogDataChanged();
  void tvLogFocusedNodeChanged();
  int tvLogGetNodeImageIndex(const QModelIndex& Node) const;
  void aiClearApplicationLogExecute();
  void aiConfigureAppLogExecute();

  TcxVirtualTreeListEx* FLog = nullptr;
  TcxTreeListColumn* FOperationColumn = nullptr;
  TcxTreeListColumn* FMessageColumn = nullptr;
  TcxTreeListColumn* FDateColumn = nullptr;
  QPlainTextEdit* FDetails = nullptr;
  QToolBar* FSourceBar = nullptr;
  QToolBar* FControlsBar = nullptr;
  QLabel* FSourceLabel = nullptr;
  QComboBox* FSource = nullptr;
  QMenu* FPopup = nullptr;
  QAction* FClear = nullptr;
  QAction* FConfigure = nullptr;
  QAction* FExpand = nullptr;
  QAction* FCollapse = nullptr;
  QAction* FWrap = nullptr;
  QAction* FShowDetails = nullptr;
  // The data source of each source item, by item index.
  TcxTreeListCustomDataSource* FItemSources[2] = {};
  int FServerItemIndex = -1;
  int FClientItemIndex = -1;
};
