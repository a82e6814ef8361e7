// The alternate credentials of the network inventory: a tree of networks,
// groups, organisational units and machines in which the administrator
// sets, changes or resets the user name and password the server uses to
// reach the machines below a node. Changes go to the server; the tree shows
// them once the server's model reports them.
#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>

#include <memory>

#include "CredentialsEditor_Frame.h"
#include "ISkinChangeListener_Unit.h"

class QAction;
class QMenu;
class QToolBar;
class TAbstractServerNetworkModelSink;
class TBaseServerModelNode;
class TCredentialsPopupEdit;
class TImageList;
class TServerAltCredTreeDataSource;
class TcxTreeListColumn;
class TcxVirtualTreeList;

class TAlternateCredentialsFrame : public QFrame, public ISkinChangeListener {
  Q_OBJECT

 public:
  explicit TAlternateCredentialsFrame(QWidget* Owner = nullptr);
  ~TAlternateCredentialsFrame() override;

  // Binds the entries mirror (not owned; null unbinds).
  void BindSink(TAbstractServerNetworkModelSink* Sink);
  // True disables Set and Reset Credentials; the tree still browses.
  void SetReadOnly(bool Value);
  bool ReadOnly() const { return FReadOnly; }

  // With a focused node: the Credentials cell's editor, dropped down.
  void SetCredentials();
  // With selected nodes, after the question: one reset per node.
  void ResetCredentials();
  // The editor's contents for a node: its id, kind, names and the domain a
  // bare user name logs on to (asked from the server for a group).
  TCredentialsNode CredentialsNodeOf(TBaseServerModelNode* Node);
  // The node of a tree node, null for none.
  TBaseServerModelNode* ModelNodeOf(const QModelIndex& TreeNode) const;

  void SkinChanged(const QString& SkinName) override;

  TcxVirtualTreeList* tvAltCredentials;
  TcxTreeListColumn* tvAltCredentialsName;
  TcxTreeListColumn* tvAltCredentialsUserName;
  TcxTreeListColumn* tvAltCredentialsNodeType;
  TcxTreeListColumn* tvAltCredentialsNodeState;
  TcxTreeListColumn* tvAltCredentialsID;
  TcxTreeListColumn* tvAltCredentialsParentID;
  // The drop-down of the Credentials editor, over the tree.
  QFrame* pnlCredentialsPopup;
  TCredentialsEditorFrame* pnlUserNameAndPasswordEditor;
  QToolBar* tbCredentials;
  QAction* aiExpandAll;
  QAction* aiCollapseAll;
  QAction* aiSetCredentials;
  QAction* aiResetCredentials;
  QMenu* pmNetEntry;
  QMenu* pmEmptySpace;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

 private:
  friend class TCredentialsColumnEditor;
  friend class TNetworkItemColumnEditor;
  void UpdateActions();
  // Drops the editor down under the cell's editor.
  void DropDown(TCredentialsPopupEdit* Edit);
  // The help link's colour, readable on the drop-down's ground.
  void ApplyLinkColor();
  // Sizes the open drop-down to its contents and places it by the editor.
  void PlacePopup(TCredentialsPopupEdit* Edit);
  // Closes the drop-down and the cell's editor, posting nothing.
  void EndCredentialsEditing();
  void Apply(const TCredentialsRequest& Request);
  bool NodeExists(int ID) const;

  std::unique_ptr<TServerAltCredTreeDataSource> FDataSource;
  TAbstractServerNetworkModelSink* FSink = nullptr;
  std::unique_ptr<TImageList> FImages;
  std::unique_ptr<TImageList> FButtonImages;
  // The open Credentials editor. The view deletes it, at the latest with
  // the frame's children, once the frame's own part is gone; the guard
  // forgets it without a call back into the frame.
  QPointer<TCredentialsPopupEdit> FPopupEdit;
  bool FReadOnly = false;
};
