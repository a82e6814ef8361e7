/*
 * Keeps pop-up menus, each tied to one table view and a mask of hit types, and shows the first
 * that fits a right-click's hit test. The operations list owns its items and returns raw pointers
 * to them.
 */
#include "widgets/GridPopupMenu.h"

#include <QMenu>

TcxGridTablePopupMenuOperation* TcxGridPopupMenuOperations::AddItem(std::unique_ptr<TcxGridTablePopupMenuOperation> Operation, bool BeginGroup) {
  Operation->BeginGroup = BeginGroup;
  FItems.push_back(std::move(Operation));
  return FItems.back().get();
}

TcxGridPopupMenu::TcxGridPopupMenu(TcxGrid* Grid) : QObject(Grid) {
  setObjectName(QStringLiteral("GridPopupMenu"));
  if (Grid) Grid->FPopupMenu = this;
}

int TcxGridPopupMenu::AddPopupMenu(QMenu* Menu, TcxGridTableView* View, unsigned HitTypes,
                                   std::function<void(TcxGridTableView*, const TcxGridHitTest&)> OnPopup) {
  FEntries.push_back(Entry{Menu, View, HitTypes, std::move(OnPopup)});
  return Count() - 1;
}

// An entry matches when it has a menu, its view is the same pointer and its HitTypes mask shares a
// bit with the hit type; earlier entries win.
const TcxGridPopupMenu::Entry* TcxGridPopupMenu::Find(const TcxGridTableView* View, TcxGridHitType HitType) const {
  for (const Entry& entry : FEntries)
    if (entry.Menu && entry.View == View && (entry.HitTypes & HitType)) return &entry;
  return nullptr;
}

bool TcxGridPopupMenu::Popup(TcxGridTableView* View, const TcxGridHitTest& Hit, const QPoint& GlobalPosition) {
  FLastHit = Hit;
  if (const Entry* entry = Find(View, Hit.HitType)) {
    if (entry->OnPopup) entry->OnPopup(View, Hit);
    entry->Menu->popup(GlobalPosition);
    return true;
  }
  // With no matching entry, the OnPopup handler decides, setting handled when it has shown
  // something itself.
  bool handled = false;
  if (OnPopup) OnPopup(View, Hit, GlobalPosition, handled);
  return handled;
}
