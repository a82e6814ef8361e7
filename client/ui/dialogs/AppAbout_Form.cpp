/*
 * Keeps the program's one About box in a file-wide pointer. CreateAboutForm builds it once, fills
 * its texts and gives it the software panel; ShowAboutBox runs it modally and FreeAboutForm
 * deletes it.
 */
#include "AppAbout_Form.h"

#include <QLabel>

#include "AboutPanelSoftware_Form.h"
#include "GraphicUtils_Unit.h"

namespace {
TAppAboutForm* TheAboutForm = nullptr;
}  // namespace

TAppAboutForm::TAppAboutForm(QWidget* Parent) : TBaseAboutForm(Parent) {
  LoadImageFromResource(imgApplicationLabel, QStringLiteral("PRODUCT_LABEL_PNG"));
  LoadImageFromResource(imgAppLogo, QStringLiteral("PRODUCT_LOGO_48"));
}

void CreateAboutForm(QWidget* Parent) {
  // A second call keeps the first box and makes nothing.
  if (TheAboutForm) return;
  TheAboutForm = new TAppAboutForm(Parent);
  TheAboutForm->AfterConstruction();
  // SetPanels takes the new panel as its own and resizes the box around it.
  TheAboutForm->SetPanels({new TAboutPanelSoftware});
}

void FreeAboutForm() {
  delete TheAboutForm;
  // Reset so that AboutForm and ShowAboutBox see no box and a later CreateAboutForm can build a
  // new one.
  TheAboutForm = nullptr;
}

TAppAboutForm* AboutForm() { return TheAboutForm; }

void ShowAboutBox() {
  if (TheAboutForm) TheAboutForm->exec();
}
