// The About box, its software panel and the licence agreement viewer.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "AboutPanelSoftware_Form.h"
#include "AppAbout_Form.h"
#include "BaseAboutPanel_Form.h"
#include "DialogTestSupport.h"
#include "MessageBox_Form.h"
#include "ViewLicenseAgreement_Form.h"
#include "widgets/ModalResult.h"
#include "widgets/UiAutomation.h"

namespace {

// The automation channel records opened addresses instead of starting a
// browser.
class AboutBox : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The folder is static, so the path put into
  // DUSKLANE_UI_AUTOMATION still exists for every test. The variable is set, replacing any earlier
  // value, before test::App() and before automation is installed, so anything created after this
  // point can read it.
  static void SetUpTestSuite() {
    static QTemporaryDir Folder;
    ::setenv("DUSKLANE_UI_AUTOMATION", qPrintable(Folder.path()), 1);
    test::App();
    // Setup goes on only if automation was already running or installing it succeeds. A fatal
    // assertion here stops the suite's setup.
    ASSERT_TRUE(UiAutomationActive() || InstallUiAutomation());
  }

  // Parses the automation state as JSON and returns its "openedAddresses" array. A missing key
  // gives an empty array. The array grows across the whole suite, so tests take its size before
  // acting and compare counts afterwards.
  static QJsonArray OpenedAddresses() {
    return QJsonDocument::fromJson(SerializeUiAutomationState()).object()[QStringLiteral("openedAddresses")].toArray();
  }

  // A box shown without a modal loop, so that the test can click on it.
  static void Show(TBaseAboutForm& Box) {
    // The box is shown rather than run with exec(), so no modal loop blocks the test. A failed
    // assertion here only returns from this helper; it does not end the calling test.
    Box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Box));
  }
};

// A panel of fixed height that counts its InitPanel and UpdatePanel calls, so tests can check when
// the box makes them.
class TFixedPanel : public TBaseAboutPanel {
 public:
  explicit TFixedPanel(int Height) { setFixedHeight(Height); }
  void InitPanel() override { ++Inits; }
  void UpdatePanel() override { ++Updates; }
  int Inits = 0;
  int Updates = 0;
};

// The base set holds indices 4 to 22, which is 19 entries, and they print in index order. The
// second set is filled as 2, 0, 22 but prints as 98, NT, 2012 R2, so output follows index order,
// not the order of set(). An empty set leaves only the prefix, with no trailing separator. Indices
// 23 and -1 fall outside the names and give an empty string.
TEST_F(AboutBox, SupportedPlatformsListTheSetInIndexOrder) {
  TSupportedPlatforms base;
  for (int i = 4; i <= 22; ++i) base.set(i);
  TSupportedPlatforms some;
  some.set(2).set(0).set(22);
  const struct {
    TSupportedPlatforms Set;
    QString Text;
  } cases[] = {
      {base, QStringLiteral("Supported platforms: Microsoft Windows\u00AE XP, XP x64, 2003, 2003 x64, 2003 R2, 2003 R2 "
                            "x64, Vista, Vista x64, 2008, 2008 x64, 7, 7 x64, 2008 R2, 8, 8 x64, 2012, 8.1, 8.1 x64, "
                            "2012 R2")},
      {some, QStringLiteral("Supported platforms: Microsoft Windows\u00AE 98, NT, 2012 R2")},
      {TSupportedPlatforms(), QStringLiteral("Supported platforms: Microsoft Windows\u00AE")},
  };
  for (const auto& c : cases) EXPECT_EQ(SupportedPlatformsText(c.Set), c.Text);
  EXPECT_EQ(SupportedPlatformName(23), QString());
  EXPECT_EQ(SupportedPlatformName(-1), QString());

  TAppAboutForm box;
  box.AfterConstruction();
  // The About box's label shows the text for the base set.
  EXPECT_EQ(box.findChild<QLabel*>("lblSupportedPlatforms")->text(), cases[0].Text);
}

TEST_F(AboutBox, ShowsTheProgramVersionAndGrowsWithEveryPanel) {
  TAppAboutForm box;
  box.AfterConstruction();
  Show(box);
  EXPECT_EQ(box.findChild<QLabel*>("lblMinorVersion")->text(), QStringLiteral("Product Version 5.0.0 Build 1"));
  EXPECT_FALSE(box.findChild<QLabel*>("lblCopyRights")->text().isEmpty());
  // The bare box is its header and footer plus 8 pixels.
  const int bare = box.height();
  EXPECT_EQ(bare, box.GetHeaderFooterHeight() + 8);

  auto* first = new TFixedPanel(40);
  auto* second = new TFixedPanel(60);
  box.SetPanels({first, second});
  // Each panel adds its own height plus 8: 40 + 8 + 60 + 8 adds 116 to the bare height.
  EXPECT_EQ(box.height(), bare + 40 + 8 + 60 + 8);
  EXPECT_EQ(first->Inits, 1);
  box.hide();
  Show(box);
  // Setting panels on the visible box did not call UpdatePanel. Hiding and showing the box again
  // calls it once on each panel.
  EXPECT_EQ(first->Updates, 1);
  EXPECT_EQ(second->Updates, 1);
  // In the given order from top to bottom.
  EXPECT_LT(first->mapTo(&box, QPoint()).y(), second->mapTo(&box, QPoint()).y());

  // New panels replace and free the old ones.
  QPointer<TFixedPanel> old(first);
  box.SetPanels({new TFixedPanel(30)});
  // The QPointer becomes null, which proves the replaced panel was deleted, not just detached.
  EXPECT_TRUE(old.isNull());
  EXPECT_EQ(box.height(), bare + 30 + 8);
  box.SetPanels({});
  EXPECT_EQ(box.height(), bare);
}

// Each name gets a fresh box because the click closes it. The click lands at (2, 1), near the
// top-left corner of the target widget.
TEST_F(AboutBox, ClicksOnTheBoxCloseItLinksDoNot) {
  const QStringList closing = {"lblSupportedPlatforms", "lblMinorVersion", "lblCopyRights", "pnlHeader", "Bevel"};
  for (const QString& name : closing) {
    SCOPED_TRACE(name.toStdString());
    TAppAboutForm box;
    box.AfterConstruction();
    box.SetPanels({new TAboutPanelSoftware});
    Show(box);
    // "Bevel" is the software panel's top line.
    QWidget* target = name == QLatin1String("Bevel") ? box.findChild<TAboutPanelSoftware*>()->findChild<QWidget*>(name)
                                                     : box.findChild<QWidget*>(name);
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(2, 1));
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
  }

  TAppAboutForm box;
  box.AfterConstruction();
  box.SetPanels({new TAboutPanelSoftware});
  Show(box);
  // The count is taken first because earlier tests may already have recorded addresses.
  const qsizetype before = OpenedAddresses().size();
  for (const char* link : {"lblProduct", "lblSupport", "lblCompany"}) {
    auto* button = box.findChild<QPushButton*>(link);
    ASSERT_NE(button, nullptr) << link;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(box.isVisible()) << link;
  }
  const QJsonArray opened = OpenedAddresses();
  ASSERT_EQ(opened.size(), before + 3);
  EXPECT_EQ(opened[before].toString(), TAboutPanelSoftware::ProductAddress().toString());
  EXPECT_EQ(opened[before + 1].toString(), TAboutPanelSoftware::SupportAddress().toString());
  EXPECT_EQ(opened[before + 2].toString(), TAboutPanelSoftware::CompanyAddress().toString());
  // This checks every recorded address, including those from earlier tests, not just the three
  // made here.
  for (const QJsonValue& address : opened)
    EXPECT_TRUE(QUrl(address.toString()).host().endsWith(QLatin1String("quorlin.invalid"))) << address.toString().toStdString();

  // The software panel places its links as the box shows.
  auto* panel = box.findChild<TAboutPanelSoftware*>();
  auto* company = panel->findChild<QPushButton*>("lblCompany");
  auto* support = panel->findChild<QPushButton*>("lblSupport");
  auto* product = panel->findChild<QPushButton*>("lblProduct");
  EXPECT_EQ(company->x(), 32);
  // geometry().right() is x + width - 1. For example, a 400-wide panel and a right edge at 367
  // give 400 - 367 - 1 = 32, the same margin as the company link on the left.
  EXPECT_EQ(panel->width() - support->geometry().right() - 1, 32);
  // A tolerance of one pixel allows for integer halving when the widths are odd.
  EXPECT_LE(std::abs(product->geometry().center().x() - panel->width() / 2), 1);

  // Esc with Alt leaves it open, Esc alone closes it.
  QTest::keyClick(&box, Qt::Key_Escape, Qt::AltModifier);
  EXPECT_TRUE(box.isVisible());
  QTest::keyClick(&box, Qt::Key_Escape);
  EXPECT_FALSE(box.isVisible());
}

TEST_F(AboutBox, AMissingAgreementShowsTheErrorAndTheBoxStaysOpen) {
  QTemporaryDir folder;
  const QString missing = folder.filePath("EULA.rtf");
  QString caption;
  QString text;
  test::OnModal answer([&](QWidget* Box) {
    caption = Box->windowTitle();
    if (auto* label = Box->findChild<QLabel*>("lblMessage")) text = label->text();
    Box->close();
  });
  // The agreement path lies in an empty temporary folder. The handler answers the modal error box
  // by recording its title and message and then closing it.
  EXPECT_EQ(ShowLicenseAgreement(missing), 3);
  EXPECT_EQ(caption, QStringLiteral("Error"));
  EXPECT_EQ(text, QStringLiteral("License Agreement file was not found. (%1)").arg(missing));

  // From the box's link: the agreement beside this program, which has none.
  ASSERT_FALSE(QFile::exists(TBaseAboutForm::LicenseAgreementFileName()));
  TAppAboutForm box;
  box.AfterConstruction();
  Show(box);
  text.clear();
  test::OnModal again([&](QWidget* Box) {
    if (auto* label = Box->findChild<QLabel*>("lblMessage")) text = label->text();
    Box->close();
  });
  // click() runs the handler synchronously. The error box opens and is closed by the handler
  // before click() returns.
  box.findChild<QPushButton*>("lblLicenseAgreementLink")->click();
  EXPECT_EQ(text,
            QStringLiteral("License Agreement file was not found. (%1)").arg(TBaseAboutForm::LicenseAgreementFileName()));
  EXPECT_TRUE(box.isVisible());
}

TEST_F(AboutBox, TheViewerShowsTheAgreementAndPrintsItToPdf) {
  QTemporaryDir folder;
  const QString rtf = folder.filePath("EULA.rtf");
  QFile::copy(QStringLiteral(EULA_RTF), rtf);
  TViewLicenseAgreement viewer(rtf);
  EXPECT_EQ(viewer.windowTitle(), QStringLiteral("License Agreement"));
  EXPECT_EQ(viewer.size(), QSize(559, 378));
  // The shown text must be the document's words only: no backslashes and no font name may leak
  // through into the plain text.
  const QString shown = viewer.Text()->toPlainText();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Quorlin Dusklane 5.0\nEnd-User License Agreement"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("\u00A9 2006-2026"))) << shown.toStdString();
  EXPECT_FALSE(shown.contains(QLatin1Char('\\')));
  EXPECT_FALSE(shown.contains(QStringLiteral("Arial")));

  // Its web address is a link that opens through the one function.
  const QString address = QStringLiteral("https://www.quorlin.invalid/legal/");
  EXPECT_TRUE(viewer.Text()->toHtml().contains(QStringLiteral("href=\"%1\"").arg(address)));
  const qsizetype before = OpenedAddresses().size();
  // Emitting anchorClicked directly acts like clicks on links. Only the https address is recorded;
  // the file URL adds nothing, so the count grows by exactly one.
  emit viewer.Text()->anchorClicked(QUrl(address));
  emit viewer.Text()->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
  const QJsonArray opened = OpenedAddresses();
  ASSERT_EQ(opened.size(), before + 1);
  EXPECT_EQ(opened.last().toString(), address);

  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const QString pdf = folder.filePath("eula.pdf");
  printer.setOutputFileName(pdf);
  // The PDF must start with "%PDF", carry the title and contain at least one page object.
  ASSERT_TRUE(viewer.Print(&printer));
  QFile output(pdf);
  ASSERT_TRUE(output.open(QIODevice::ReadOnly));
  const QByteArray bytes = output.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  // Qt writes the title in UTF-16 with a byte-order mark.
  QByteArray title("\xFE\xFF", 2);
  // A byte-order mark followed by each Latin-1 character preceded by a zero byte. The plain
  // "(License Agreement)" string is accepted as well.
  for (QChar c : QStringLiteral("License Agreement")) title.append('\0').append(c.toLatin1());
  EXPECT_TRUE(bytes.contains(title) || bytes.contains("(License Agreement)"));
  EXPECT_TRUE(bytes.contains("/Type /Page\n") || bytes.contains("/Type /Page "));

  // "&Print" without a printer says so (this machine has none).
  if (QPrinterInfo::defaultPrinter().isNull()) {
    QString said;
    test::OnModal answer([&](QWidget* Box) {
      if (auto* label = Box->findChild<QLabel*>("lblMessage")) said = label->text();
      Box->close();
    });
    viewer.findChild<QPushButton*>("btnPrint")->click();
    EXPECT_EQ(said, QStringLiteral("No printer is installed."));
  }

  // Esc closes with OK's result.
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  QTest::keyClick(&viewer, Qt::Key_Escape);
  // Esc gives the viewer the same result as OK: mrOk.
  EXPECT_EQ(viewer.result(), mrOk);
}

}  // namespace
