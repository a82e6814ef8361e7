/*
 * Saves a window's placement under its own key in the settings tree and puts it back later. The
 * static RestoreState and StoreState each build a serializer on the application's settings and
 * storage. Restore lays whatever values are present over the window's current geometry and state.
 * Store writes the restored rectangle and the minimized or maximized state, then saves the
 * storage.
 */
#include "TFormStateSerializer_Unit.h"

#include <QWidget>

#include "TApplicationRegistry_Unit.h"
#include "TBaseApplication_Unit.h"

TFormStateSerializer::TFormStateSerializer(TApplicationRegistry* Settings, TAbstractAppRegistryManager* Storage)
    : FSettings(Settings), FStorage(Storage) {
  // Each pointer falls back to the application object's only when none was passed and an
  // application exists; otherwise it stays null, and then Restore changes nothing while Store
  // answers false.
  if (!FSettings && Application()) FSettings = Application()->Settings.get();
  if (!FStorage && Application()) FStorage = Application()->RegistryManager.get();
}

QString TFormStateSerializer::KeyOf(const QWidget* Form) {
  return QStringLiteral("Application\\Appearance\\Forms\\") + Form->objectName();
}

bool TFormStateSerializer::RestoreState(QWidget* Form) { return TFormStateSerializer().Restore(Form); }

bool TFormStateSerializer::StoreState(QWidget* Form) { return TFormStateSerializer().Store(Form); }

bool TFormStateSerializer::Restore(QWidget* Form) const {
  TAppRegistryKey* key = FSettings ? FSettings->FindKey(KeyOf(Form)) : nullptr;
  // A missing key is not an error: the window keeps its own geometry and the call still answers
  // true.
  if (!key) return true;
  QRect rect = Form->geometry();
  std::int32_t value = 0;
  // Each value applies on its own, so a key holding only Left and Width moves and widens the
  // current rectangle but keeps its top and height.
  if (key->ReadInteger(QStringLiteral("Left"), value) == rrrRead) rect.moveLeft(value);
  if (key->ReadInteger(QStringLiteral("Top"), value) == rrrRead) rect.moveTop(value);
  if (key->ReadInteger(QStringLiteral("Width"), value) == rrrRead) rect.setWidth(value);
  if (key->ReadInteger(QStringLiteral("Height"), value) == rrrRead) rect.setHeight(value);
  Form->setGeometry(rect);
  // Only 2 is acted on, so a stored 1 never reopens a window minimized; the minimized bit is
  // cleared so that maximized wins.
  if (key->ReadInteger(QStringLiteral("State"), value) == rrrRead && value == 2)
    Form->setWindowState((Form->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
  return true;
}

bool TFormStateSerializer::Store(QWidget* Form) const {
  // A window whose native window is not created yet has no real placement, so nothing is written.
  if (!FSettings || !Form->testAttribute(Qt::WA_WState_Created)) return false;
  TAppRegistryKey* key = FSettings->OpenKey(KeyOf(Form));
  const Qt::WindowStates states = Form->windowState();
  // Minimized is tested first, so a window flagged both minimized and maximized stores 1.
  const std::int32_t state = states & Qt::WindowMinimized ? 1 : states & Qt::WindowMaximized ? 2 : 0;
  // normalGeometry is the restored rectangle of a maximized window; when it is invalid, the
  // current geometry is stored instead.
  const QRect normal = Form->normalGeometry().isValid() ? Form->normalGeometry() : Form->geometry();
  key->WriteInteger(QStringLiteral("State"), state);
  key->WriteInteger(QStringLiteral("Left"), normal.left());
  key->WriteInteger(QStringLiteral("Top"), normal.top());
  key->WriteInteger(QStringLiteral("Width"), normal.width());
  key->WriteInteger(QStringLiteral("Height"), normal.height());
  if (FStorage) FStorage->Save();
  return true;
}
