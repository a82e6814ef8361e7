// This program's About box: the base box with the product's logo and name
// picture. The start-up makes the one box with its software panel; the
// main window's About command shows it.
#pragma once

#include "BaseAbout_Form.h"

class TAppAboutForm : public TBaseAboutForm {
  Q_OBJECT

 public:
  explicit TAppAboutForm(QWidget* Parent = nullptr);
};

// Makes the program's About box with the software panel (once).
void CreateAboutForm(QWidget* Parent = nullptr);
void FreeAboutForm();
// None before CreateAboutForm.
TAppAboutForm* AboutForm();
// Shows the About box modally; nothing before it is made.
void ShowAboutBox();
