/*
 * Builds a menu for one operations list, registers it with the grid's popup-menu collection for
 * the given hit types, and creates one action per operation. When the collection shows the menu
 * for a hit, it calls back UpdateButtons. That method gives each operation the hit as context and
 * copies its caption, enabled, visible and checked state onto the matching action. Triggering an
 * action runs its operation's Execute, and actions and operations are matched by index.
 */
#include "TGridSkinnedPopupMenus_Unit.h"

#include <QAction>
#include <QPixmap>

#include "GraphicUtils_Unit.h"
#include "TGridMenuActions_Unit.h"

TBaseGridSkinnedPopupMenu::TBaseGridSkinnedPopupMenu(QWidget* Owner, std::unique_ptr<TcxGridPopupMenuOperations> Operations,
                                                     unsigned HitTypes, TcxGridTableView* View, TcxGridPopupMenu* GridPopupMenu)
    : QMenu(Owner), FOperations(std::move(Operations)) {
  // The callback captures this, so it must not run after the menu is gone; the returned index goes
  // into the category text.
  const int index = GridPopupMenu->AddPopupMenu(
      this, View, HitTypes, [this](TcxGridTableView* HitView, const TcxGridHitTest& Hit) { UpdateButtons(HitView, Hit); });
  FCategory = QStringLiteral("%1 grid menu actions %2").arg(View->objectName()).arg(index);
  for (int i = 0; i < FOperations->Count(); ++i) {
    TcxGridTablePopupMenuOperation* operation = FOperations->Item(i);
    // The table caption is only a starting text; UpdateButtons replaces it on every pop-up.
    auto* button = new QAction(operation->ResCaption, this);
    if (auto* base = dynamic_cast<TGridBasePopupMenuOperation*>(operation)) {
      button->setObjectName(base->Name());
      QPixmap glyph;
      // An icon is set only for a non-empty picture name that loads; otherwise the item has none.
      if (!base->ImageName().isEmpty() && LoadBitmapFromResource(glyph, base->ImageName())) button->setIcon(QIcon(glyph));
    }
    button->setProperty("category", FCategory);
    // The operation pointer stays valid because FOperations, which owns it, lives as long as the
    // menu that owns the action.
    connect(button, &QAction::triggered, this, [operation] { operation->Execute(); });
    // A flagged first item gets no separator, so the menu never starts with one.
    if (operation->BeginGroup && i > 0) addSeparator();
    addAction(button);
    FButtons.append(button);
  }
}

TBaseGridSkinnedPopupMenu::~TBaseGridSkinnedPopupMenu() = default;

void TBaseGridSkinnedPopupMenu::UpdateButtons(TcxGridTableView* View, const TcxGridHitTest& Hit) {
  for (int i = 0; i < FButtons.size(); ++i) {
    TcxGridTablePopupMenuOperation* operation = FOperations->Item(i);
    // The context must be set first because every rule reads the view and the hit column.
    operation->SetContext(View, Hit);
    QAction* button = FButtons[i];
    button->setText(operation->GetCaption());
    button->setEnabled(operation->GetEnabled());
    button->setVisible(operation->GetVisible());
    const bool down = operation->GetDown();
    // Items whose Down rule is false are made not checkable, so they show no check box at all.
    button->setCheckable(down);
    button->setChecked(down);
  }
}

TGridSkinnedHeaderPopupMenu::TGridSkinnedHeaderPopupMenu(QWidget* Owner, TcxGridTableView* View, TcxGridPopupMenu* GridPopupMenu)
    : TBaseGridSkinnedPopupMenu(Owner, std::make_unique<TGridHeaderPopupMenuOperations>(), ghtHeader, View, GridPopupMenu) {
  setObjectName(QStringLiteral("GridSkinnedHeaderPopupMenu"));
}

TGridSkinnedGroupBoxPopupMenu::TGridSkinnedGroupBoxPopupMenu(QWidget* Owner, TcxGridTableView* View, TcxGridPopupMenu* GridPopupMenu)
    : TBaseGridSkinnedPopupMenu(Owner, std::make_unique<TGridGroupBoxPopupMenuOperations>(), ghtGroupByBox, View, GridPopupMenu) {
  setObjectName(QStringLiteral("GridSkinnedGroupBoxPopupMenu"));
}

TGridSkinnedGroupBoxPopupMenu* AttachGridPopupMenus(QWidget* Owner, TcxGridPopupMenu* GridPopupMenu, TcxGridTableView* View) {
  // The header menu is not returned; as a child of Owner it lives and dies with Owner.
  new TGridSkinnedHeaderPopupMenu(Owner, View, GridPopupMenu);
  return new TGridSkinnedGroupBoxPopupMenu(Owner, View, GridPopupMenu);
}
