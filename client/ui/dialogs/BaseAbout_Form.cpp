#include "BaseAbout_Form.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "AppVersionUtils_Unit.h"
#include "BaseAboutPanel_Form.h"
#include "PrefGroupControls_Unit.h"
#include "SkinUtils_Unit.h"
#include "TBaseApplication_Unit.h"
#include "ViewLicenseAgreement_Form.h"
#include "WindowUtils_Unit.h"

namespace {

// Space above each panel and once more below the last one; it is also the footer's top and bottom
// margin.
constexpr int PanelGap = 8;
// Left and right margin of all three sections, so panels are measured at 420 - 2*16 = 388 pixels.
constexpr int SideMargin = 16;
// The box's fixed width, which is also the width at which the header and footer heights are
// measured.
constexpr int FormWidth = 420;

QFrame* CreatePanel(QWidget* Parent, const char* Name) {
  auto* panel = new QFrame(Parent);
  panel->setObjectName(QString::fromLatin1(Name));
  panel->setFrameShape(QFrame::NoFrame);
  return panel;
}

// A centred label filling the panel.
QLabel* CreateCentredLabel(QFrame* Panel, const char* Name) {
  auto* layout = new QHBoxLayout(Panel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(Panel);
  label->setObjectName(QString::fromLatin1(Name));
  label->setAlignment(Qt::AlignHCenter);
  layout->addWidget(label);
  return label;
}

// The height a control wants at a width (word-wrapped labels grow).
int HeightAt(QWidget* Control, int Width) {
  // Word-wrapped labels answer heightForWidth; other controls fall back to their size hint. The
  // result is never below the control's minimum height.
  const int wanted = Control->hasHeightForWidth() ? Control->heightForWidth(Width) : Control->sizeHint().height();
  return std::max(wanted, Control->minimumHeight());
}

}  // namespace

QString SupportedPlatformName(int Index) {
  // Bit i of a TSupportedPlatforms selects Names[i], so the order of this array fixes what each
  // bit means.
  static const std::array<const char*, 23> Names = {
      "98",   "Millennium", "NT",       "2000",     "XP",   "XP x64", "2003",     "2003 x64",
      "2003 R2", "2003 R2 x64", "Vista", "Vista x64", "2008", "2008 x64", "7", "7 x64",
      "2008 R2", "8", "8 x64", "2012", "8.1", "8.1 x64", "2012 R2"};
  // An index out of range gives an empty string instead of reading past the array.
  if (Index < 0 || Index >= static_cast<int>(Names.size())) return {};
  return QString::fromLatin1(Names[static_cast<std::size_t>(Index)]);
}

QString SupportedPlatformsText(const TSupportedPlatforms& Platforms) {
  QString text = QStringLiteral("Supported platforms: Microsoft Windows\u00AE");
  bool first = true;
  // A blank comes before each name and a comma before every name after the first. For example,
  // bits 4 and 5 give "... Windows® XP, XP x64".
  for (std::size_t i = 0; i < Platforms.size(); ++i) {
    if (!Platforms.test(i)) continue;
    if (!first) text += QLatin1Char(',');
    text += QLatin1Char(' ') + SupportedPlatformName(static_cast<int>(i));
    first = false;
  }
  return text;
}

// A tool window with only the system menu and close box in its frame.
TBaseAboutForm::TBaseAboutForm(QWidget* Parent) : QDialog(Parent, Qt::Tool | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("AboutForm"));
  setWindowTitle(QStringLiteral("About"));
  // The theme's content colour: the skin manager makes it white for every
  // theme but Darkroom, which keeps its own dark content (and its light
  // texts readable on it).
  ApplyContentColors(this);

  auto* formLayout = new QVBoxLayout(this);
  formLayout->setContentsMargins(0, 0, 0, 0);
  formLayout->setSpacing(0);

  pnlHeader = CreatePanel(this, "pnlHeader");
  auto* headerLayout = new QVBoxLayout(pnlHeader);
  headerLayout->setContentsMargins(SideMargin, 12, SideMargin, 0);
  headerLayout->setSpacing(6);
  pnlApplicationImage = CreatePanel(pnlHeader, "pnlApplicationImage");
  imgAppLogo = new QLabel(pnlApplicationImage);
  imgAppLogo->setObjectName(QStringLiteral("imgAppLogo"));
  imgApplicationLabel = new QLabel(pnlApplicationImage);
  imgApplicationLabel->setObjectName(QStringLiteral("imgApplicationLabel"));
  // The logo and the word mark are not in a layout; PlacePictures sets their geometry inside this
  // 64-pixel band.
  pnlApplicationImage->setFixedHeight(64);
  headerLayout->addWidget(pnlApplicationImage);
  pnlVersion = CreatePanel(pnlHeader, "pnlVersion");
  lblMinorVersion = CreateCentredLabel(pnlVersion, "lblMinorVersion");
  QFont bold = lblMinorVersion->font();
  bold.setBold(true);
  lblMinorVersion->setFont(bold);
  headerLayout->addWidget(pnlVersion);
  pnlSupportedPlatforms = CreatePanel(pnlHeader, "pnlSupportedPlatforms");
  lblSupportedPlatforms = CreateCentredLabel(pnlSupportedPlatforms, "lblSupportedPlatforms");
  // Wrapping lets a long platform list take several lines, and HeightAt measures the taller label.
  lblSupportedPlatforms->setWordWrap(true);
  headerLayout->addWidget(pnlSupportedPlatforms);
  formLayout->addWidget(pnlHeader);

  pnlContent = CreatePanel(this, "pnlContent");
  FContentLayout = new QVBoxLayout(pnlContent);
  FContentLayout->setContentsMargins(SideMargin, 0, SideMargin, 0);
  // The gaps between panels come from SetPanels, which adds a spacing before each one.
  FContentLayout->setSpacing(0);
  formLayout->addWidget(pnlContent);

  pnlFooter = CreatePanel(this, "pnlFooter");
  auto* footerLayout = new QVBoxLayout(pnlFooter);
  footerLayout->setContentsMargins(SideMargin, PanelGap, SideMargin, PanelGap);
  auto* line = new QFrame(pnlFooter);
  line->setObjectName(QStringLiteral("Bevel"));
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  footerLayout->addWidget(line);
  auto* footerRow = new QHBoxLayout;
  lblCopyRights = new QLabel(pnlFooter);
  lblCopyRights->setObjectName(QStringLiteral("lblCopyRights"));
  footerRow->addWidget(lblCopyRights);
  footerRow->addStretch(1);
  // The link is left out of the close-on-click list below, so a click on it opens the agreement
  // instead of closing the box.
  lblLicenseAgreementLink = CreateLinkLabel(pnlFooter, "lblLicenseAgreementLink", QStringLiteral("View License Agreement"));
  footerRow->addWidget(lblLicenseAgreementLink);
  footerLayout->addLayout(footerRow);
  formLayout->addWidget(pnlFooter);
  formLayout->addStretch(1);

  // The agreement opens with the About box as its parent.
  connect(lblLicenseAgreementLink, &QPushButton::clicked, this,
          [this] { ShowLicenseAgreement(LicenseAgreementFileName(), this); });
  // Left-button releases on these controls reach eventFilter, which accepts the box.
  for (QWidget* control : std::initializer_list<QWidget*>{pnlHeader, pnlApplicationImage, imgAppLogo, imgApplicationLabel,
                                                         pnlVersion, lblMinorVersion, pnlSupportedPlatforms,
                                                         lblSupportedPlatforms, pnlContent, pnlFooter, line, lblCopyRights})
    CloseOnClick(control);
  setFixedWidth(FormWidth);
}

TBaseAboutForm::~TBaseAboutForm() = default;

void TBaseAboutForm::AfterConstruction() {
  // This runs after construction because, during the base constructor, a virtual call would reach
  // only the base GetSupportedPlatforms and never a subclass's override.
  lblSupportedPlatforms->setText(SupportedPlatformsText(GetSupportedPlatforms()));
  RecalcHeight();
}

QString TBaseAboutForm::LicenseAgreementFileName() {
  TBaseApplication* app = Application();
  // Without a TBaseApplication, the executable's folder is used; a slash is appended because
  // applicationDirPath has none at its end.
  QString folder = app ? app->ApplicationFolder : QApplication::applicationDirPath() + QLatin1Char('/');
  return folder + QStringLiteral("EULA.rtf");
}

int TBaseAboutForm::GetHeaderFooterHeight() {
  int height = 0;
  // Hidden sections add nothing; both are measured at the full form width.
  if (!pnlHeader->isHidden()) height += HeightAt(pnlHeader, FormWidth);
  if (!pnlFooter->isHidden()) height += HeightAt(pnlFooter, FormWidth);
  return height;
}

TSupportedPlatforms TBaseAboutForm::GetSupportedPlatforms() {
  TSupportedPlatforms platforms;
  // Bits 4 to 22 are set, and 98 through 2000 (bits 0 to 3) stay clear.
  for (int i = 4; i <= 22; ++i) platforms.set(static_cast<std::size_t>(i));
  return platforms;
}

void TBaseAboutForm::GetCopyright(QString& Text) {
  Text = QStringLiteral("Copyright \u00A9 2006-2026 Quorlin");
}

void TBaseAboutForm::SetPanels(const QList<TBaseAboutPanel*>& Panels) {
  while (QLayoutItem* item = FContentLayout->takeAt(0)) delete item;
  qDeleteAll(FPanels);
  FPanels.clear();
  for (TBaseAboutPanel* panel : Panels) {
    // Reparenting into pnlContent makes the box own the panel: the next SetPanels call frees it,
    // and so does the destruction of the frame.
    panel->setParent(pnlContent);
    panel->setContentsMargins(0, 0, 0, 0);
    FContentLayout->addSpacing(PanelGap);
    FContentLayout->addWidget(panel);
    // A click on a panel closes the box the same way a click on the box does.
    connect(panel, &TBaseAboutPanel::Clicked, this, [this] { FormClick(); });
    // InitPanel runs once the panel is placed, so it already has its parent and layout slot.
    panel->InitPanel();
    panel->show();
    FPanels.append(panel);
  }
  RecalcHeight();
}

void TBaseAboutForm::RecalcHeight() {
  int height = GetHeaderFooterHeight();
  // Each panel adds its height at 388 pixels plus the gap above it, and one more gap closes the
  // sum. For example, with a header of 150, a footer of 50 and one panel of 100, the box is 150 +
  // 50 + (100 + 8) + 8 = 316 high.
  for (TBaseAboutPanel* panel : FPanels) height += HeightAt(panel, FormWidth - 2 * SideMargin) + PanelGap;
  setFixedHeight(height + PanelGap);
}

void TBaseAboutForm::showEvent(QShowEvent* Event) {
  QString caption;
  GetProductVersionCaption(caption);
  // The caption, a blank, and then the file version filled into the "%d.%d.%d Build %d" pattern.
  lblMinorVersion->setText(caption + QLatin1Char(' ') + FormatFileVersion(QStringLiteral("%d.%d.%d Build %d")));
  QString copyright;
  GetCopyright(copyright);
  lblCopyRights->setText(copyright);
  // The colours are applied again on every show, so the word mark below is checked against the
  // current theme.
  ApplyContentColors(this);
  ColourWordMark();
  lblLicenseAgreementLink->ApplyHyperLinkColor();
  // Panels refresh before the box is measured again, because new content can change their height.
  for (TBaseAboutPanel* panel : FPanels) panel->UpdatePanel();
  RecalcHeight();
  PlacePictures();
  CenterOnMainForm(this);
  QDialog::showEvent(Event);
}

void TBaseAboutForm::ColourWordMark() {
  // The first call saves the label's original pixmap; later calls recolour from it, never from a
  // copy that was already tinted.
  if (FWordMark.isNull()) FWordMark = imgApplicationLabel->pixmap();
  if (FWordMark.isNull()) return;
  // The word mark is text of one colour on a clear ground: where that colour
  // does not read on the box (the dark theme's content), it is drawn in the
  // box's text colour.
  const QImage image = FWordMark.toImage().convertToFormat(QImage::Format_ARGB32);
  QColor ink;
  // The ink is the colour of the most opaque pixel; the first pixel seeds it, and later pixels
  // replace it only when they are strictly more opaque.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (!ink.isValid() || qAlpha(image.pixel(x, y)) > ink.alpha()) ink = QColor::fromRgba(image.pixel(x, y));
  const QColor ground = palette().color(QPalette::Window);
  // An empty image, or ink with a contrast of at least 4.5 against the window colour, keeps the
  // original mark. The alpha is dropped from the ink before the comparison.
  if (!ink.isValid() || SkinContrastRatio(QColor(ink.rgb()), ground) >= 4.5) {
    imgApplicationLabel->setPixmap(FWordMark);
    return;
  }
  QPixmap coloured(FWordMark.size());
  coloured.setDevicePixelRatio(FWordMark.devicePixelRatio());
  coloured.fill(Qt::transparent);
  QPainter painter(&coloured);
  painter.drawPixmap(0, 0, FWordMark);
  // SourceIn keeps the alpha already drawn and replaces the colour with the text colour, so the
  // mark keeps its shape and takes the new ink.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(coloured.rect(), palette().color(QPalette::WindowText));
  painter.end();
  imgApplicationLabel->setPixmap(coloured);
}

void TBaseAboutForm::PlacePictures() {
  const int logoWidth = imgAppLogo->sizeHint().width();
  const int labelWidth = imgApplicationLabel->sizeHint().width();
  // Before the first layout the frame can be 0 wide; the content width of 388 is assumed then.
  const int clientWidth = pnlApplicationImage->width() > 0 ? pnlApplicationImage->width() : FormWidth - 2 * SideMargin;
  // For example, a 48-wide logo and a 200-wide word mark in 388 pixels start at (388 - 48 - 200) /
  // 2 = 70, and the mark follows at 118. Both are centred vertically in the band.
  const int left = (clientWidth - logoWidth - labelWidth) / 2;
  const int height = pnlApplicationImage->height();
  imgAppLogo->setGeometry(left, (height - imgAppLogo->sizeHint().height()) / 2, logoWidth, imgAppLogo->sizeHint().height());
  imgApplicationLabel->setGeometry(left + logoWidth, (height - imgApplicationLabel->sizeHint().height()) / 2, labelWidth,
                                   imgApplicationLabel->sizeHint().height());
}

void TBaseAboutForm::keyPressEvent(QKeyEvent* Event) {
  // Esc with Alt held is handed to QDialog instead of being handled here.
  if (Event->key() == Qt::Key_Escape && !(Event->modifiers() & Qt::AltModifier)) {
    Event->accept();
    reject();
    return;
  }
  QDialog::keyPressEvent(Event);
}

void TBaseAboutForm::CloseOnClick(QWidget* Control) { Control->installEventFilter(this); }

bool TBaseAboutForm::eventFilter(QObject* Watched, QEvent* Event) {
  // The release is swallowed, so the watched control does not also act on it.
  if (Event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
    FormClick();
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

void TBaseAboutForm::mouseReleaseEvent(QMouseEvent* Event) {
  // This catches releases on parts of the box that are not in the watched list.
  if (Event->button() == Qt::LeftButton) FormClick();
}

// Closing by a click accepts the dialog, while Esc rejects it.
void TBaseAboutForm::FormClick() { accept(); }
