// A window's position in the settings tree: "Application\Appearance\Forms\"
// and the window's object name, with "Left", "Top", "Width" and "Height"
// (the normal, restored rectangle without the frame) and "State" (0 normal,
// 1 minimized, 2 maximized).
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>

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
  // Whether a position is stored for Form.
  bool HasState(const QWidget* Form) const;
  bool Store(QWidget* Form) const;

  static QString KeyOf(const QWidget* Form);
  // A stored place made to fit the screens: no larger than the screen it
  // overlaps most (or the nearest) or than Designed, no smaller than
  // Minimum (as far as that allows), and moved onto that screen when it
  // shows on none.
  static QRect OntoScreen(std::int64_t Left, std::int64_t Top, std::int64_t Width, std::int64_t Height,
                          const QSize& Minimum, const QSize& Designed);

 private:
  TApplicationRegistry* FSettings;
  TAbstractAppRegistryManager* FStorage;
};
