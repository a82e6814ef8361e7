/*
 * Holds a preference group's parameters, owned by the group in declaration order, and its
 * listeners behind a recursive mutex. The typed Add helpers all go through AddParameter. Name
 * lookup is linear and ignores case. NotifyListeners calls every registered listener under the
 * lock, working over a copy of the list.
 */
#include "TBasePreferenceGroup_Unit.h"

#include "com/OleVariant.h"

// The base accepts any stored version without changing it.
bool TBasePreferenceGroup::UpgradeSettings(TAppRegistryKey*, std::int32_t) { return true; }

TPrefParameter* TBasePreferenceGroup::AddIntegerParameter(const QString& Name, std::int32_t Default) {
  return AddParameter(std::make_unique<TPrefParameter>(Name, QVariant(Default), pvtInteger));
}

TPrefParameter* TBasePreferenceGroup::AddStringParameter(const QString& Name, const QString& Default) {
  return AddParameter(std::make_unique<TPrefParameter>(Name, QVariant(Default), pvtString));
}

TPrefParameter* TBasePreferenceGroup::AddBooleanParameter(const QString& Name, bool Default) {
  return AddParameter(std::make_unique<TPrefParameter>(Name, QVariant(Default), pvtBoolean));
}

TPrefParameter* TBasePreferenceGroup::AddFloatParameter(const QString& Name, double Default) {
  // Unlike the other helpers, the double goes through VarFromDate before it becomes the default.
  return AddParameter(std::make_unique<TPrefParameter>(Name, VarFromDate(Default), pvtFloat));
}

TPrefParameter* TBasePreferenceGroup::AddParameter(std::unique_ptr<TPrefParameter> Parameter) {
  Parameters.push_back(std::move(Parameter));
  // The pointer stays valid for the group's life, since the vector holds unique_ptrs and growing
  // it moves only the pointers.
  return Parameters.back().get();
}

TPrefParameter* TBasePreferenceGroup::GetParameter(const QString& Name) const {
  // The first match wins, so of two names that differ only in case, the later one cannot be
  // reached by name.
  for (const auto& parameter : Parameters)
    if (parameter->GetName().compare(Name, Qt::CaseInsensitive) == 0) return parameter.get();
  throw EPreferencesError(QStringLiteral("The '%1' paramater was not found.").arg(Name));
}

bool TBasePreferenceGroup::IsModified() const {
  for (const auto& parameter : Parameters)
    if (parameter->IsModified()) return true;
  return false;
}

void TBasePreferenceGroup::MarkSaved() {
  for (const auto& parameter : Parameters) parameter->MarkSaved();
}

void TBasePreferenceGroup::RaiseNotAListener() {
  throw EPreferencesError(QStringLiteral("Object does not support IPreferencesListener interface"));
}

void TBasePreferenceGroup::AddPreferencesListener(IPreferencesListener* Listener, bool NotifyNow) {
  {
    QMutexLocker lock(&ListenersLock);
    // There is no duplicate check, so a listener added twice is told twice per notification.
    Listeners.append(Listener);
  }
  // This first call is made after the lock is released.
  if (NotifyNow) Listener->PreferencesChanged(this);
}

void TBasePreferenceGroup::RemovePreferencesListener(IPreferencesListener* Listener) {
  QMutexLocker lock(&ListenersLock);
  // removeOne drops only the first entry, so a listener added twice needs two removals.
  Listeners.removeOne(Listener);
}

void TBasePreferenceGroup::NotifyListeners() {
  QMutexLocker lock(&ListenersLock);
  // A listener may remove itself while it is told.
  const QList<IPreferencesListener*> listeners = Listeners;
  // A listener removed by an earlier listener during this loop is still called, because the copy
  // is not checked against the live list.
  for (IPreferencesListener* listener : listeners) listener->PreferencesChanged(this);
}

void TBasePreferenceGroup::SetEnabled(bool Value) {
  // Setting the current value calls nothing.
  if (Value == Enabled) return;
  Enabled = Value;
  if (OnEnabledChanged) OnEnabledChanged(this);
}
