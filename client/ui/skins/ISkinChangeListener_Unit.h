// What a window implements to hear that the active theme changed.
#pragma once

#include <QString>

class ISkinChangeListener {
 public:
  virtual ~ISkinChangeListener() = default;
  // Called when the window registers and after every change of the active
  // theme, with the active theme's name ("" while none is applied).
  virtual void SkinChanged(const QString& SkinName) = 0;
};
