// A node of a tree model: one row of the model's table, with the row's key
// and a name. Every change of a node goes to its model's table at once; a
// change the table refused is taken back before the failure goes on.
#pragma once

#include <QString>

#include <utility>

#include "TBaseTreeNode_Unit.h"

class TAbstractTreeModel;

class TBaseModelTreeNode : public TBaseTreeNode {
 public:
  // A node made with a parent hangs in the tree at once (as its last child);
  // it becomes the model's when it is handed to the model's AddNodes.
  explicit TBaseModelTreeNode(TAbstractTreeModel* Model, TBaseModelTreeNode* Parent = nullptr, int ID = 0,
                              const QString& Name = QString());

  // Moves the node (refusing its parent, itself and its descendants) and
  // writes it; when the write fails the node goes back to its old place.
  bool SetParent(TBaseTreeNode* NewParent) override;
  // Stores the name and writes the node; the old name comes back on failure.
  virtual void SetName(const QString& Value);
  virtual QString GetName() const { return Name; }

  int GetID() const { return ID; }
  void SetID(int Value) { ID = Value; }
  TAbstractTreeModel* GetModel() const { return Model; }
  TBaseModelTreeNode* GetParentNode() const { return static_cast<TBaseModelTreeNode*>(GetParent()); }
  // The parent's ID, -1 without parent.
  int GetParentID() const;
  // Writes the node through its model (nothing without a model).
  void Changed();

 protected:
  // For the setters of node kinds: stores Value and writes the node; the old
  // value comes back when the write fails.
  template <typename T, typename V>
  void ChangeField(T& Field, V&& Value) {
    T Old = Field;
    Field = std::forward<V>(Value);
    try {
      Changed();
    } catch (...) {
      Field = std::move(Old);
      throw;
    }
  }

  // Set directly only while the node is built (from a row, or before it is
  // handed to the model).
  QString Name;
  int ID = 0;

 private:
  TAbstractTreeModel* Model;
};
