// The About box's software panel: a line at its top and three links, to the
// product's page, the support centre and the maker's site.
#pragma once

#include <QUrl>

#include "BaseAboutPanel_Form.h"

class QFrame;
class TLinkLabel;

class TAboutPanelSoftware : public TBaseAboutPanel {
  Q_OBJECT

 public:
  explicit TAboutPanelSoftware(QWidget* Parent = nullptr);

  void UpdatePanel() override;

  static QUrl ProductAddress();
  static QUrl SupportAddress();
  static QUrl CompanyAddress();

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void PlaceLinks();

  QFrame* Bevel;
  TLinkLabel* lblProduct;
  TLinkLabel* lblSupport;
  TLinkLabel* lblCompany;
};
