// Menus of a grid by hit type: the owner registers a menu for a view and a
// mask of hit types, and the grid pops it up where the mouse hits. The grid
// has no menus of its own. Menu operations are objects that know their
// caption and state for the hit under the mouse.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "widgets/Grid.h"

class QMenu;

class TcxGridTablePopupMenuOperation {
 public:
  virtual ~TcxGridTablePopupMenuOperation() = default;

  QString ResCaption;
  int Tag = 0;
  bool BeginGroup = false;

  // The view and hit the menu is popping up for.
  void SetContext(TcxGridTableView* View, const TcxGridHitTest& Hit) {
    FView = View;
    FHit = Hit;
  }
  TcxGridTableView* View() const { return FView; }
  const TcxGridHitTest& HitTest() const { return FHit; }

  virtual QString GetCaption() const { return ResCaption; }
  virtual bool GetEnabled() const { return true; }
  virtual bool GetVisible() const { return true; }
  virtual bool GetDown() const { return false; }
  virtual void Execute() = 0;

 private:
  TcxGridTableView* FView = nullptr;
  TcxGridHitTest FHit;
};

// An ordered list of operations; descendants fill it.
class TcxGridPopupMenuOperations {
 public:
  virtual ~TcxGridPopupMenuOperations() = default;
  int Count() const { return static_cast<int>(FItems.size()); }
  TcxGridTablePopupMenuOperation* Item(int Index) const { return FItems[static_cast<size_t>(Index)].get(); }

 protected:
  TcxGridTablePopupMenuOperation* AddItem(std::unique_ptr<TcxGridTablePopupMenuOperation> Operation, bool BeginGroup = false);

 private:
  std::vector<std::unique_ptr<TcxGridTablePopupMenuOperation>> FItems;
};

class TcxGridPopupMenu : public QObject {
  Q_OBJECT

 public:
  struct Entry {
    QPointer<QMenu> Menu;
    QPointer<TcxGridTableView> View;
    unsigned HitTypes = 0;
    // Runs before the menu shows (to update its items for the hit).
    std::function<void(TcxGridTableView* View, const TcxGridHitTest& Hit)> OnPopup;
  };

  // The grid's menu component (one per grid).
  explicit TcxGridPopupMenu(TcxGrid* Grid);

  // Registers a menu (not owned) for hits of HitTypes on View; answers its
  // place in the collection.
  int AddPopupMenu(QMenu* Menu, TcxGridTableView* View, unsigned HitTypes,
                   std::function<void(TcxGridTableView*, const TcxGridHitTest&)> OnPopup = {});
  int Count() const { return static_cast<int>(FEntries.size()); }
  const Entry& Item(int Index) const { return FEntries[static_cast<size_t>(Index)]; }

  // The first entry for the view and hit, or null.
  const Entry* Find(const TcxGridTableView* View, TcxGridHitType HitType) const;
  // Pops up the menu for the hit, at a global point; false when no menu
  // takes it (the owner's handler, if any, is then asked).
  bool Popup(TcxGridTableView* View, const TcxGridHitTest& Hit, const QPoint& GlobalPosition);
  // The hit the last menu popped up for.
  const TcxGridHitTest& LastHit() const { return FLastHit; }

  // Asked for hits no registered menu takes; sets Handled when it showed one.
  std::function<void(TcxGridTableView* View, const TcxGridHitTest& Hit, const QPoint& GlobalPosition, bool& Handled)> OnPopup;

 private:
  std::vector<Entry> FEntries;
  TcxGridHitTest FLastHit;
};
