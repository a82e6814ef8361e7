// The selection of the main window's views: the selected link nodes of the
// two network trees, the entries they or the MAC grid's rows stand for, and
// the focus a tree's context menu moves.
#pragma once

#include <QList>

#include <vector>

class QModelIndex;
class QPoint;
class TAbstractModelView;
class TBaseServerModelNode;
class TcxVirtualTreeList;

class TMainWindowSelection {
 public:
  // Adds to List the selected link nodes of a tree's view not in it yet
  // (RemoveNested: without those below another selected one;
  // WithDescendants: with all below; Kinds non-empty: only those kinds);
  // answers the count of List.
  static int Links(TAbstractModelView* View, QList<TBaseServerModelNode*>& List, const QList<int>& Kinds,
                   bool RemoveNested, bool WithDescendants);
  // Adds to List the distinct entry ids of the MAC grid's selected rows
  // (Kinds non-empty: only of those entry types); the count of List.
  static int GridEntries(TAbstractModelView* View, std::vector<int>& List, const QList<int>& Kinds);
  // Adds to List the distinct network entry ids of those link nodes; the
  // count of List.
  static int LinkEntries(const QList<TBaseServerModelNode*>& Links, std::vector<int>& List);

  // Before a tree's context menu: the node under Position takes the focus,
  // and the selection too unless the node is in it. The tree takes the
  // keyboard focus; answers the node's index, invalid on empty space.
  static QModelIndex FocusNodeAt(TcxVirtualTreeList* Tree, const QPoint& Position);
};
