// The main window's use of its layouts: the ribbon's layout list
// (cbCurrentLayout) that switches to a stored layout or stores the current
// arrangement under a new name, Reset Layout, the start-up's loading of the
// layouts and the save when the window closes.
#pragma once

#include <QString>

class QComboBox;
class TBaseLayoutManager;
class TShutdownMainForm5;

class TMainWindowLayouts {
 public:
  // The window's layouts are made with its own record class; the combo,
  // Reset Layout and the layout manager's changes are hooked up. Called
  // once the window's controls exist.
  static void Connect(TShutdownMainForm5* Form);

  // At start-up: the stored layouts are loaded onto the window and the
  // layout list filled. A critical failure is logged and the start goes on.
  static void Load(TShutdownMainForm5* Form);

  // The list holds every stored layout in the manager's order and shows
  // the active one.
  static void FillLayoutsCombo(TShutdownMainForm5* Form);

  // The deferred switch the combo asked for.
  static void Activate(const QString& Name);
  // When the window closes.
  static void SaveActive();

  static QComboBox* Combo(TShutdownMainForm5* Form);

 private:
  static void ComboChanged(TShutdownMainForm5* Form);
  static void ResetLayout();
  static TBaseLayoutManager* Layouts();
};
