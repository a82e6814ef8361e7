/*
 * Lays out the software part of an about panel: a sunken line across the top, a centred product
 * link, and below it the support and company links on one row. The constructor creates and sizes
 * the widgets. PlaceLinks positions them whenever UpdatePanel runs or the panel is resized.
 */
#include "AboutPanelSoftware_Form.h"

#include "PrefGroupControls_Unit.h"
#include "widgets/UiAutomation.h"

namespace {
// LinkTop is the y of the first link row. SideGap is how far the second row's links sit in from
// the left and right edges.
constexpr int LinkTop = 12;
constexpr int SideGap = 32;
}  // namespace

QUrl TAboutPanelSoftware::ProductAddress() { return QUrl(QStringLiteral("https://www.quorlin.invalid/dusklane/")); }
QUrl TAboutPanelSoftware::SupportAddress() { return QUrl(QStringLiteral("https://support.quorlin.invalid/")); }
QUrl TAboutPanelSoftware::CompanyAddress() { return QUrl(QStringLiteral("https://www.quorlin.invalid/")); }

TAboutPanelSoftware::TAboutPanelSoftware(QWidget* Parent) : TBaseAboutPanel(Parent) {
  setObjectName(QStringLiteral("TAboutPanelSoftware"));
  Bevel = new QFrame(this);
  Bevel->setObjectName(QStringLiteral("Bevel"));
  Bevel->setFrameShape(QFrame::HLine);
  Bevel->setFrameShadow(QFrame::Sunken);
  ForwardClicks(Bevel);
  lblProduct = CreateLinkLabel(this, "lblProduct", QStringLiteral("Learn more about the Product"));
  lblSupport = CreateLinkLabel(this, "lblSupport", QStringLiteral("Support Center"));
  lblCompany = CreateLinkLabel(this, "lblCompany", QStringLiteral("Company Site"));
  connect(lblProduct, &QPushButton::clicked, this, [] { OpenWebAddress(ProductAddress()); });
  connect(lblSupport, &QPushButton::clicked, this, [] { OpenWebAddress(SupportAddress()); });
  connect(lblCompany, &QPushButton::clicked, this, [] { OpenWebAddress(CompanyAddress()); });
  // adjustSize must come before setFixedHeight, which reads lblProduct's height.
  for (TLinkLabel* link : {lblProduct, lblSupport, lblCompany}) link->adjustSize();
  // Sized to the content: the line, a gap, the product link, a gap, the
  // other two.
  setFixedHeight(LinkTop + 2 * lblProduct->height() + 8);
}

void TAboutPanelSoftware::UpdatePanel() {
  for (TLinkLabel* link : {lblProduct, lblSupport, lblCompany}) link->ApplyHyperLinkColor();
  PlaceLinks();
}

void TAboutPanelSoftware::resizeEvent(QResizeEvent* Event) {
  TBaseAboutPanel::resizeEvent(Event);
  PlaceLinks();
}

void TAboutPanelSoftware::PlaceLinks() {
  Bevel->setGeometry(0, 0, width(), 2);
  lblProduct->move((width() - lblProduct->width()) / 2, LinkTop);
  // With a link height of 20, the second row sits at y 36 and ends at 56, inside the fixed height
  // of 60.
  const int second = LinkTop + lblProduct->height() + 4;
  lblCompany->move(SideGap, second);
  // Support is right-aligned: in a panel 400 wide, a label 100 wide moves to x 268.
  lblSupport->move(width() - SideGap - lblSupport->width(), second);
}
