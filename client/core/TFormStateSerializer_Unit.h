// A window's position in the settings tree: "Application\Appearance\Forms\"
// and the window's object name, with "Left", "Top", "Width" and "Height"
// (the normal, restored rectangle without the frame) and "State" (0 normal,
// 1 minimized, 2 maximized).
#pragma once

#include <QString>

class QWidget;
class TApplicationRegistry;
class TAbstractAppRegistryManager;

class TFormStateSerializer {
 public:
  // The settings tree and its storage: the application object's unless given.
  explicit TFormStateSerializer(TApplicationRegistry* Settings = nullptr,
                                TAbstractAppRegistryManager* Storage = nullptr);

  // Applies the values that are present; a window without its key keeps its
  // own position and size. Answers True.
  static bool RestoreState(QWidget* Form);
  // Writes the five values and saves the settings tree; False (nothing
  // written) when the window has no native placement yet.
  static bool StoreState(QWidget* Form);

  bool Restore(QWidget* Form) const;
  bool Store(QWidget* Form) const;

  static QString KeyOf(const QWidget* Form);

 private:
  TApplicationRegistry* FSettings;
  TAbstractAppRegistryManager* FStorage;
};
