// A named, versioned group of preferences. A concrete group declares its
// parameters in its constructor, in the order they are stored and sent.
#pragma once

#include <QList>
#include <QRecursiveMutex>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "TPrefParameter_Unit.h"

class TAppRegistryKey;
class TBasePreferenceGroup;

// {4DEA698A-49BA-4572-8FA4-0F691BA92AFF}
class IPreferencesListener {
 public:
  virtual ~IPreferencesListener() = default;
  // After every load of a stored group and every save that wrote it, on the
  // thread that loaded or saved.
  virtual void PreferencesChanged(TBasePreferenceGroup* Group) = 0;
};

class TBasePreferenceGroup {
 public:
  TBasePreferenceGroup() = default;
  TBasePreferenceGroup(const TBasePreferenceGroup&) = delete;
  TBasePreferenceGroup& operator=(const TBasePreferenceGroup&) = delete;
  virtual ~TBasePreferenceGroup() = default;

  // Also the group's key below "Preferences\".
  virtual QString GetName() const = 0;
  virtual std::int32_t GetVersion() const = 0;
  // Converts values stored by an older layout in place; false when it cannot.
  virtual bool UpgradeSettings(TAppRegistryKey* Key, std::int32_t StoredVersion);

  TPrefParameter* AddIntegerParameter(const QString& Name, std::int32_t Default);
  TPrefParameter* AddStringParameter(const QString& Name, const QString& Default);
  TPrefParameter* AddBooleanParameter(const QString& Name, bool Default);
  TPrefParameter* AddFloatParameter(const QString& Name, double Default);
  // Takes a ready parameter (an encrypted one, say) into the group.
  TPrefParameter* AddParameter(std::unique_ptr<TPrefParameter> Parameter);

  // Without regard to case; raises "The '%s' paramater was not found.".
  TPrefParameter* GetParameter(const QString& Name) const;
  int GetParameterCount() const { return static_cast<int>(Parameters.size()); }
  TPrefParameter* GetParameterByIndex(int Index) const { return Parameters.at(Index).get(); }

  bool IsModified() const;
  void MarkSaved();

  // Object must implement IPreferencesListener, else "Object does not
  // support IPreferencesListener interface" is raised. With NotifyNow the
  // listener hears of the group at once.
  template <typename T>
  void AddListener(T* Object, bool NotifyNow) {
    AddPreferencesListener(AsListener(Object), NotifyNow);
  }
  template <typename T>
  void RemoveListener(T* Object) {
    RemovePreferencesListener(AsListener(Object));
  }
  void NotifyListeners();

  bool GetEnabled() const { return Enabled; }
  // Calls OnEnabledChanged when the flag changes.
  void SetEnabled(bool Value);
  std::function<void(TBasePreferenceGroup* Sender)> OnEnabledChanged;

 private:
  template <typename T>
  static IPreferencesListener* AsListener(T* Object) {
    IPreferencesListener* listener = nullptr;
    if constexpr (std::is_polymorphic_v<T>) listener = dynamic_cast<IPreferencesListener*>(Object);
    if (!listener) RaiseNotAListener();
    return listener;
  }
  [[noreturn]] static void RaiseNotAListener();
  void AddPreferencesListener(IPreferencesListener* Listener, bool NotifyNow);
  void RemovePreferencesListener(IPreferencesListener* Listener);

  std::vector<std::unique_ptr<TPrefParameter>> Parameters;
  QList<IPreferencesListener*> Listeners;
  mutable QRecursiveMutex ListenersLock;
  bool Enabled = true;
};
