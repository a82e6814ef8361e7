#include "SkinChooser_Unit.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QWidget>

#include "TSkinManager_Unit.h"
#include "widgets/RibbonBar.h"

namespace {

// The library whose themes go into "Extra Skins".
constexpr int kExtraLibrary = 2;

}  // namespace

TSkinChooser::TSkinChooser(QWidget* Owner, QMenu* Chooser, QWidget* Group)
    : QObject(Owner), FOwner(Owner), FChooser(Chooser), FGroup(Group) {
  FButtonGroup = new QActionGroup(this);
  FButtonGroup->setExclusive(true);
  FExtraSkins = new QMenu(QStringLiteral("Extra Skins"), Owner);
  FExtraSkins->setObjectName(QStringLiteral("ExtraSkins"));
  FExtraSkins->menuAction()->setObjectName(QStringLiteral("ExtraSkins"));
  // Neither the buttons nor this sub-menu go onto the quick access toolbar.
  TRibbonBar::SetTag(FExtraSkins->menuAction(), 1);
  if (TSkinManager* skins = SkinManager()) skins->AddListener(this);
}

TSkinChooser::~TSkinChooser() {
  if (TSkinManager* skins = SkinManager()) skins->RemoveListener(this);
}

QAction* TSkinChooser::ButtonOf(const QString& SkinName, const QString& Caption) {
  if (QAction* button = FButtons.value(SkinName)) return button;
  auto* button = new QAction(Caption, FOwner);
  button->setObjectName(SkinName);
  button->setCheckable(true);
  TRibbonBar::SetTag(button, 1);
  FButtonGroup->addAction(button);
  connect(button, &QAction::triggered, this, [this, button] { Choose(button); });
  FButtons.insert(SkinName, button);
  return button;
}

void TSkinChooser::Build() {
  if (!FChooser) return;
  FChooser->clear();
  FExtraSkins->clear();
  TSkinManager* skins = SkinManager();
  for (const TSkinCatalogueGroup& group : SkinCatalogue()) {
    QStringList names;
    if (!skins || !skins->GetSkinNames(group.LibraryIndex, names)) continue;
    QMenu* menu = group.LibraryIndex == kExtraLibrary ? FExtraSkins : FChooser.data();
    bool first = true;
    for (const TSkinCatalogueEntry& entry : group.Skins) {
      const QString name = QLatin1String(entry.SkinName);
      if (!names.contains(name)) continue;
      // A group's first entry starts a new group of its menu, unless it is
      // the menu's first item.
      if (first && !menu->actions().isEmpty()) menu->addSeparator();
      first = false;
      menu->addAction(ButtonOf(name, QLatin1String(entry.Caption)));
    }
  }
  if (skins && skins->IsLibraryLoaded(kExtraLibrary)) {
    FChooser->addSeparator();
    FChooser->addMenu(FExtraSkins);
  }
  const bool empty = FChooser->actions().isEmpty();
  FChooser->menuAction()->setVisible(!empty);
  if (FGroup) FGroup->setVisible(!empty);
  if (!empty && skins) SkinChanged(skins->GetActiveSkinName());
}

void TSkinChooser::Choose(QAction* Button) {
  TSkinManager* skins = SkinManager();
  if (!skins) return;
  skins->SetActiveSkin(Button->objectName());
  // A theme that did not apply leaves the active one's button pressed.
  SkinChanged(skins->GetActiveSkinName());
}

void TSkinChooser::SkinChanged(const QString& SkinName) {
  if (QAction* active = FButtons.value(SkinName)) {
    active->setChecked(true);
  } else if (QAction* pressed = FButtonGroup->checkedAction()) {
    // No button for the active theme: none is pressed.
    FButtonGroup->setExclusive(false);
    pressed->setChecked(false);
    FButtonGroup->setExclusive(true);
  }
}
