// The About box: the product's pictures, its version, the Windows versions it
// supports, a stack of content panels, a copyright line and the link to the
// licence agreement. A click anywhere on the box (or on a panel's own line)
// and Esc close it.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QList>
#include <QString>

#include <bitset>

class QFrame;
class QLabel;
class QVBoxLayout;
class TBaseAboutPanel;
class TLinkLabel;

// Indexes 0 to 22 of SupportedPlatformName.
using TSupportedPlatforms = std::bitset<23>;
// The Windows version of a platform index ("98" ... "2012 R2"); empty
// outside 0 to 22.
QString SupportedPlatformName(int Index);
// "Supported platforms: Microsoft Windows®" and the names of the set, in
// index order, separated by a comma and a blank.
QString SupportedPlatformsText(const TSupportedPlatforms& Platforms);

class TBaseAboutForm : public QDialog {
  Q_OBJECT

 public:
  explicit TBaseAboutForm(QWidget* Parent = nullptr);
  ~TBaseAboutForm() override;

  // Call once after construction (the texts come from the overrides).
  void AfterConstruction();

  virtual int GetHeaderFooterHeight();
  // The current panels are freed; the given ones (which the box takes)
  // stand in their order from top to bottom.
  virtual void SetPanels(const QList<TBaseAboutPanel*>& Panels);
  virtual void GetProductVersionCaption(QString& Text) { Text = QStringLiteral("Product Version"); }
  // The base: XP to 2012 R2 (indexes 4 to 22).
  virtual TSupportedPlatforms GetSupportedPlatforms();
  virtual void GetCopyright(QString& Text);

  const QList<TBaseAboutPanel*>& Panels() const { return FPanels; }
  // The licence agreement beside the program: its folder and "EULA.rtf".
  static QString LicenseAgreementFileName();

 protected:
  void showEvent(QShowEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

  void FormClick();
  void RecalcHeight();
  void CloseOnClick(QWidget* Control);

  QFrame* pnlHeader;
  QFrame* pnlApplicationImage;
  QLabel* imgAppLogo;
  QLabel* imgApplicationLabel;
  QFrame* pnlVersion;
  QLabel* lblMinorVersion;
  QFrame* pnlSupportedPlatforms;
  QLabel* lblSupportedPlatforms;
  QFrame* pnlContent;
  QFrame* pnlFooter;
  QLabel* lblCopyRights;
  TLinkLabel* lblLicenseAgreementLink;

 private:
  void PlacePictures();

  QVBoxLayout* FContentLayout;
  QList<TBaseAboutPanel*> FPanels;
  // The product's word mark as loaded, before it took a colour that reads
  // on the box's ground.
  QPixmap FWordMark;
  void ColourWordMark();
};
