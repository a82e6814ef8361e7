// The process-wide owner of the preference groups: creates them, loads them
// from the settings tree under "Preferences\<group>", writes back only what
// changed and tells each group's listeners after every load and save.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "TBasePreferenceGroup_Unit.h"
#include "TInterface_Unit.h"

class TApplicationRegistry;
class TAbstractAppRegistryManager;
class TPreferencesManager;

// The manager class a program sets before its managers are made; the
// shared manager itself unless set.
using TPreferencesManagerClass = std::unique_ptr<TPreferencesManager> (*)();
void SetPreferencesManagerClass(TPreferencesManagerClass Class);
template <typename T>
void RegisterPreferencesManagerClass() {
  SetPreferencesManagerClass([]() -> std::unique_ptr<TPreferencesManager> { return std::make_unique<T>(); });
}

using TPreferenceGroupList = QList<TBasePreferenceGroup*>;

class TPreferencesManager : public TInterface {
 public:
  // Works on the application object's settings tree and file.
  TPreferencesManager();
  ~TPreferencesManager() override;

  // Makes the manager from the class set, creates its groups and loads them.
  static TPreferencesManager* CreateInstance();
  static void DestroyInstance();
  static TPreferencesManager* GetInstance();

  // Load and save failures are logged, never raised.
  virtual void SaveGroups(const TPreferenceGroupList& Groups);
  virtual void LoadGroups(const TPreferenceGroupList& Groups);
  // Appends the program's groups; the shared manager makes the twelve groups
  // of the control server.
  virtual void CreateGroups(std::vector<std::unique_ptr<TBasePreferenceGroup>>& List);
  virtual void WriteGroup(TBasePreferenceGroup* Group);
  virtual bool ReadGroup(TBasePreferenceGroup* Group, bool& NeedsSaving);

  // The name compares exactly; raises "'%s' preferences group was not found.".
  TBasePreferenceGroup* GetGroup(const QString& Name) const;
  // The group of that name, or none.
  TBasePreferenceGroup* FindGroup(const QString& Name) const;
  TPreferenceGroupList GetGroups() const;
  TPrefParameter* GetParameter(const QString& GroupName, const QString& ParameterName) const;
  const TPrefValue& GetValue(const QString& GroupName, const QString& ParameterName) const;
  void SaveGroup(TBasePreferenceGroup* Group);
  // Saves what changed in every group, in the order the groups were made.
  void Save();

  template <typename T>
  void AddListener(const QString& GroupName, T* Listener, bool NotifyNow) {
    GetGroup(GroupName)->AddListener(Listener, NotifyNow);
  }
  template <typename T>
  void RemoveListener(const QString& GroupName, T* Listener) {
    GetGroup(GroupName)->RemoveListener(Listener);
  }

  std::int32_t GetIntegerPreference(const QString& Group, const QString& Parameter) const;
  QString GetStringPreference(const QString& Group, const QString& Parameter) const;
  bool GetBooleanPreference(const QString& Group, const QString& Parameter) const;
  double GetFloatPreference(const QString& Group, const QString& Parameter) const;
  // Each sets the current value and saves the group at once; a text that
  // the settings file cannot hold (IsXmlText) raises E_INVALIDARG instead.
  void SetStringPreference(const QString& Group, const QString& Parameter, const QString& Value);
  void SetBooleanPreference(const QString& Group, const QString& Parameter, bool Value);
  void SetFloatPreference(const QString& Group, const QString& Parameter, double Value);

 protected:
  TApplicationRegistry* Settings = nullptr;
  TAbstractAppRegistryManager* Storage = nullptr;

 private:
  void AfterConstruction();
  void LogFailure(bool Loading, const QString& Message, bool Warning);

  std::vector<std::unique_ptr<TBasePreferenceGroup>> Groups;
};

// The key below which every group is stored.
extern const QString PreferencesKeyName;  // "Preferences"
