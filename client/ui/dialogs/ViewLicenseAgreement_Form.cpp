/*
 * Shows a license file as read-only rich text with Print and Ok buttons. The constructor builds
 * the window and loads the file, reading it as RTF or, failing that, as plain text. It then turns
 * web addresses into links, which open outside the window because the browser's own link following
 * is off. ShowLicenseAgreement checks that the file exists, runs the window modally over the main
 * form and returns its result, or mrAbort when the file is missing.
 */
#include "ViewLicenseAgreement_Form.h"

#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "FileUtils_Unit.h"
#include "MessageBox_Form.h"
#include "WindowUtils_Unit.h"
#include "widgets/ModalResult.h"
#include "widgets/RtfReader.h"
#include "widgets/UiAutomation.h"

namespace {

const QString DocumentTitle = QStringLiteral("License Agreement");

// Makes every http or https address of the text a link to itself.
void MarkWebAddresses(QTextDocument* Document) {
  // The last character may not be trailing punctuation such as a full stop, comma or closing
  // bracket, so the full stop at the end of a sentence stays out of the link.
  static const QRegularExpression Address(QStringLiteral(R"(https?://[^\s<>"]+[^\s<>".,;:!?)\]])"),
                                          QRegularExpression::CaseInsensitiveOption);
  QTextCursor found = Document->find(Address);
  while (!found.isNull()) {
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(found.selectedText());
    link.setFontUnderline(true);
    link.setForeground(QColor(0, 0, 238));
    found.mergeCharFormat(link);
    // Searching on from the found cursor continues after that match, so each address is formatted
    // once; the loop ends when find returns a null cursor.
    found = Document->find(Address, found);
  }
}

}  // namespace

TViewLicenseAgreement::TViewLicenseAgreement(const QString& FileName, QWidget* Parent)
    : QDialog(Parent, Qt::Tool | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint), FFileName(FileName) {
  setObjectName(QStringLiteral("ViewLicenseAgreement"));
  setWindowTitle(DocumentTitle);
  resize(559, 378);
  setMinimumSize(300, 300);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  reEULA = new QTextBrowser(this);
  reEULA->setObjectName(QStringLiteral("reEULA"));
  reEULA->setReadOnly(true);
  // Clicked links are not followed inside the browser; anchorClicked hands them to OpenWebAddress
  // instead.
  reEULA->setOpenLinks(false);
  reEULA->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QPalette white = reEULA->palette();
  white.setColor(QPalette::Base, Qt::white);
  white.setColor(QPalette::Text, Qt::black);
  reEULA->setPalette(white);
  layout->addWidget(reEULA, 1);
  auto* strip = new QWidget(this);
  strip->setObjectName(QStringLiteral("pnlBottom"));
  auto* stripLayout = new QHBoxLayout(strip);
  stripLayout->setContentsMargins(8, 8, 8, 8);
  btnPrint = new QPushButton(QStringLiteral("&Print"), strip);
  btnPrint->setObjectName(QStringLiteral("btnPrint"));
  btnPrint->setAutoDefault(true);
  btnOk = new QPushButton(QStringLiteral("&Ok"), strip);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  stripLayout->addWidget(btnPrint);
  stripLayout->addStretch(1);
  stripLayout->addWidget(btnOk);
  layout->addWidget(strip);
  connect(btnOk, &QPushButton::clicked, this, [this] { done(mrOk); });
  connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
  connect(reEULA, &QTextBrowser::anchorClicked, this, [](const QUrl& Address) { OpenWebAddress(Address); });
  LoadFile();
}

void TViewLicenseAgreement::LoadFile() {
  QFile file(QString::fromStdString(HostPath(FFileName).string()));
  // A file that cannot be opened leaves the viewer empty, with no message.
  if (!file.open(QIODevice::ReadOnly)) return;
  try {
    ReadRtf(file.readAll(), reEULA->document());
  } catch (const ERtfError&) {
    // Not our subset of RTF: the file as it is, rather than nothing.
    file.seek(0);
    // The bytes are read as Latin-1, which gives a character for every byte value.
    reEULA->setPlainText(QString::fromLatin1(file.readAll()));
  }
  MarkWebAddresses(reEULA->document());
  // Scrolls the view back to the start of the text after loading and marking.
  reEULA->moveCursor(QTextCursor::Start);
}

bool TViewLicenseAgreement::Print(QPrinter* Printer) {
  Printer->setDocName(DocumentTitle);
  // An invalid printer gives false before anything is printed, and btnPrintClick reports that as a
  // failed print.
  if (!Printer->isValid()) return false;
  reEULA->document()->print(Printer);
  return Printer->printerState() != QPrinter::Error;
}

void TViewLicenseAgreement::btnPrintClick() {
  // Without a default printer no print is tried.
  if (QPrinterInfo::defaultPrinter().isNull()) {
    TMessageBoxForm::ShowTypedMessageBox(QStringLiteral("No printer is installed."), DocumentTitle, 1, {mbOK},
                                         mbtWarning);
    return;
  }
  QPrinter printer(QPrinterInfo::defaultPrinter());
  if (!Print(&printer))
    TMessageBoxForm::ShowTypedMessageBox(QStringLiteral("The license agreement could not be printed."), DocumentTitle,
                                         1, {mbOK}, mbtError);
}

void TViewLicenseAgreement::keyPressEvent(QKeyEvent* Event) {
  // Esc with Alt held goes on to QDialog; any other Esc closes with mrOk, the same result as the
  // Ok button.
  if (Event->key() == Qt::Key_Escape && !(Event->modifiers() & Qt::AltModifier)) {
    Event->accept();
    done(mrOk);
    return;
  }
  QDialog::keyPressEvent(Event);
}

int ShowLicenseAgreement(const QString& FileName, QWidget* Parent) {
  if (!FileExists(FileName)) {
    TMessageBoxForm::ShowTypedMessageBox(QStringLiteral("License Agreement file was not found. (%1)").arg(FileName),
                                         QStringLiteral("Error"), 1, {mbOK}, mbtError);
    return mrAbort;
  }
  // Without a parent the main form owns the window; the window is centred only when a main form
  // exists.
  TViewLicenseAgreement viewer(FileName, Parent ? Parent : GetMainForm());
  if (GetMainForm()) CenterOnMainForm(&viewer);
  // Ok and Esc give mrOk; the close box gives QDialog's rejected result.
  return viewer.exec();
}
