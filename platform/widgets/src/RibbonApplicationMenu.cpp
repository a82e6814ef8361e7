/*
 * Builds the ribbon's application menu as a pop-up frame, with a column of command buttons on the
 * left, an optional extra pane listing items beside it, and a row of buttons along the bottom.
 * Each button it adds is registered with the owning ribbon bar so its actions can be found and
 * customized, and triggering a button's action hides the menu. The extra pane shows only while it
 * has a caption, and clicking or activating one of its rows hides the menu and emits that row's
 * index.
 */
#include "widgets/RibbonApplicationMenu.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "widgets/RibbonBar.h"

TRibbonApplicationMenu::TRibbonApplicationMenu(TRibbonBar* Ribbon)
    : QFrame(Ribbon, Qt::Popup), FRibbon(Ribbon) {
  setObjectName(QStringLiteral("dxRibbonApplicationMenu"));
  setFrameShape(QFrame::StyledPanel);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  auto* body = new QHBoxLayout;
  outer->addLayout(body, 1);
  FItems = new QVBoxLayout;
  FItems->setSpacing(1);
  // The stretch stays last, because AddItem and AddSeparator insert at count() - 1, just before
  // it; items therefore stack from the top in the order they are added.
  FItems->addStretch(1);
  body->addLayout(FItems);

  FPaneBox = new QWidget(this);
  FPaneBox->setObjectName(QStringLiteral("ExtraPaneBox"));
  auto* pane = new QVBoxLayout(FPaneBox);
  pane->setContentsMargins(6, 0, 0, 0);
  FPaneCaption = new QLabel(FPaneBox);
  FPaneCaption->setObjectName(QStringLiteral("ExtraPaneCaption"));
  FPaneCaption->setTextFormat(Qt::PlainText);
  QFont bold = FPaneCaption->font();
  bold.setBold(true);
  FPaneCaption->setFont(bold);
  pane->addWidget(FPaneCaption);
  // Column 0 shows the display text; column 1 holds the item text.
  FPane = new QTreeWidget(FPaneBox);
  FPane->setObjectName(QStringLiteral("ExtraPane"));
  FPane->setColumnCount(2);
  FPane->setColumnHidden(1, true);
  FPane->setHeaderHidden(true);
  FPane->setRootIsDecorated(false);
  FPane->setFrameShape(QFrame::NoFrame);
  pane->addWidget(FPane, 1);
  FPaneBox->hide();
  body->addWidget(FPaneBox, 1);
  // One click can emit both clicked and activated. The isVisible test lets only the first emit the
  // row, since the menu is already hidden when the second arrives.
  const auto chosen = [this](const QModelIndex& Index) {
    if (!Index.isValid() || !isVisible()) return;
    const int row = Index.row();
    hide();
    emit ExtraPaneItemClicked(row);
  };
  connect(FPane, &QTreeWidget::clicked, this, chosen);
  connect(FPane, &QTreeWidget::activated, this, chosen);

  FBottom = new QHBoxLayout;
  FBottom->addStretch(1);
  outer->addLayout(FBottom);
}

void TRibbonApplicationMenu::CloseOnTrigger(QAction* Action) {
  connect(Action, &QAction::triggered, this, [this] {
    if (isVisible()) hide();
  });
}

TRibbonButton* TRibbonApplicationMenu::AddItem(QAction* Action) {
  auto* button = new TRibbonButton(Action, TRibbonButton::TSize::Small, this);
  button->setIconSize(QSize(32, 32));
  button->setMinimumHeight(38);
  FItems->insertWidget(FItems->count() - 1, button, 0, Qt::AlignLeft);
  FRibbon->RegisterButton(button);
  CloseOnTrigger(Action);
  return button;
}

// The sub-menu's action takes the menu's object name when it has none, so it can be found by that
// name. A command chosen anywhere in the sub-menu also hides this menu.
TRibbonButton* TRibbonApplicationMenu::AddSubMenu(QMenu* Menu) {
  QAction* action = Menu->menuAction();
  if (action->objectName().isEmpty()) action->setObjectName(Menu->objectName());
  TRibbonButton* button = AddItem(action);
  connect(Menu, &QMenu::triggered, this, [this] {
    if (isVisible()) hide();
  });
  return button;
}

void TRibbonApplicationMenu::AddSeparator() {
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  FItems->insertWidget(FItems->count() - 1, line);
}

TRibbonButton* TRibbonApplicationMenu::AddBottomButton(QAction* Action) {
  auto* button = new TRibbonButton(Action, TRibbonButton::TSize::Small, this);
  // Bottom buttons keep their frame, unlike the auto-raised item buttons.
  button->setAutoRaise(false);
  FBottom->addWidget(button);
  FRibbon->RegisterButton(button);
  CloseOnTrigger(Action);
  return button;
}

void TRibbonApplicationMenu::SetExtraPaneCaption(const QString& Caption) {
  FPaneCaption->setText(Caption);
  // An empty caption hides the whole pane with its list, but the items stay in the list.
  FPaneBox->setVisible(!Caption.isEmpty());
}

void TRibbonApplicationMenu::SetExtraPaneWidth(int Width) { FPaneBox->setFixedWidth(Width); }

void TRibbonApplicationMenu::ClearExtraPane() { FPane->clear(); }

void TRibbonApplicationMenu::AddExtraPaneItem(const QString& DisplayText, const QString& Text) {
  auto* item = new QTreeWidgetItem(FPane, QStringList{DisplayText, Text});
  // The tooltip shows the item text, which the hidden column keeps for ExtraPaneText.
  item->setToolTip(0, Text);
}

int TRibbonApplicationMenu::ExtraPaneItemCount() const { return FPane->topLevelItemCount(); }

// An out-of-range index gives an empty string, since topLevelItem then returns null.
QString TRibbonApplicationMenu::ExtraPaneDisplayText(int Index) const {
  const QTreeWidgetItem* item = FPane->topLevelItem(Index);
  return item ? item->text(0) : QString();
}

QString TRibbonApplicationMenu::ExtraPaneText(int Index) const {
  const QTreeWidgetItem* item = FPane->topLevelItem(Index);
  return item ? item->text(1) : QString();
}

void TRibbonApplicationMenu::Popup(const QRect& Anchor) {
  // The size is settled before positioning so that RibbonPopupPosition measures the menu as it
  // will appear; activateWindow then gives it the keyboard.
  adjustSize();
  move(RibbonPopupPosition(Anchor, this));
  show();
  activateWindow();
}
