// One way for the main window to ask its network panels (the network
// browser tree, the custom grouping tree and the MAC address grid) for the
// focused node, the selected nodes and the node actions they allow.
#pragma once

#include <QList>
#include <QString>

#include <utility>

class TAbstractServerNetworkModelSink;
class TBaseServerModelNode;
class TcxGridTableView;
class TcxVirtualTreeList;

class TAbstractModelView {
 public:
  // Model: the mirror the view shows (not owned).
  TAbstractModelView(QString Name, TAbstractServerNetworkModelSink* Model) : Name(std::move(Name)), Model(Model) {}
  TAbstractModelView(const TAbstractModelView&) = delete;
  TAbstractModelView& operator=(const TAbstractModelView&) = delete;
  virtual ~TAbstractModelView() = default;

  // Null without a focused node.
  virtual TBaseServerModelNode* GetFocusedNode() = 0;
  // Adds the selected nodes to List, each once; List's count.
  virtual int GetSelectedNodes(QList<TBaseServerModelNode*>& List, bool TopOnly, bool WithChildren) = 0;
  virtual void ExpandAll(bool Expand) = 0;
  virtual bool CanRemove() = 0;
  virtual bool CanShowProperties() = 0;
  virtual bool CanRetrieveMACAddress() = 0;

  const QString Name;
  TAbstractServerNetworkModelSink* const Model;
};

class TTreeModelView : public TAbstractModelView {
 public:
  TTreeModelView(const QString& Name, TcxVirtualTreeList* TreeList, TAbstractServerNetworkModelSink* Model)
      : TAbstractModelView(Name, Model), TreeList(TreeList) {}
  TBaseServerModelNode* GetFocusedNode() override;
  // With TopOnly, a node below another selected one is left out; with
  // WithChildren, every node below a selected one comes too.
  int GetSelectedNodes(QList<TBaseServerModelNode*>& List, bool TopOnly, bool WithChildren) override;
  void ExpandAll(bool Expand) override;

  TcxVirtualTreeList* const TreeList;  // not owned

 protected:
  int SelectedCount() const;
};

class TNetworkBrowserModelView : public TTreeModelView {
 public:
  using TTreeModelView::TTreeModelView;
  bool CanRemove() override { return SelectedCount() > 0; }
  // One node, not a top-level one.
  bool CanShowProperties() override;
  bool CanRetrieveMACAddress() override { return SelectedCount() > 0; }
};

class TCustomGroupingModelView : public TTreeModelView {
 public:
  using TTreeModelView::TTreeModelView;
  bool CanRemove() override { return SelectedCount() > 0; }
  bool CanShowProperties() override { return SelectedCount() == 1; }
  bool CanRetrieveMACAddress() override { return SelectedCount() > 0; }
};

class TGridModelView : public TAbstractModelView {
 public:
  TGridModelView(const QString& Name, TcxGridTableView* GridTableView, TAbstractServerNetworkModelSink* Model)
      : TAbstractModelView(Name, Model), GridTableView(GridTableView) {}
  // Null on a group row.
  TBaseServerModelNode* GetFocusedNode() override;
  // A selected group row gives every data row in its group; the flags are
  // not used.
  int GetSelectedNodes(QList<TBaseServerModelNode*>& List, bool TopOnly, bool WithChildren) override;
  void ExpandAll(bool Expand) override;

  TcxGridTableView* const GridTableView;  // not owned
};

class TMACAddressModelView : public TGridModelView {
 public:
  using TGridModelView::TGridModelView;
  bool CanRemove() override { return false; }
  // A focused data row that is the only selected row.
  bool CanShowProperties() override;
  bool CanRetrieveMACAddress() override;
};
