/*
 * Wires the update wizards and the text view that shows an update's notes. The live update
 * controller adds its start, progress and finish pages over one shared data object and links them
 * in that order. The major update controller adds a single page. The major-update runnable allows
 * its wizard only when an updater exists and its check succeeds. The view shows text as escaped
 * HTML in which only http and https addresses become links, and a click reaches OpenWebAddress
 * only for those schemes.
 */
#include "TUpdateWizards_Unit.h"

#include <QRegularExpression>
#include <QTextBrowser>
#include <QUrl>

#include "TApplicationUpdater_Unit.h"
#include "TBaseUIApplication_Unit.h"
#include "WizFinishUpdate_Frame.h"
#include "WizMajorUpdate_Frame.h"
#include "WizProgressUpdate_Frame.h"
#include "WizStartPageUpdate_Frame.h"
#include "widgets/UiAutomation.h"

void TUpdateWizardController::CreatePages(IWizardForm* Wizard) {
  auto* start = new TWizStartPageUpdateFrame(Wizard, Data);
  auto* progress = new TWizProgressUpdateFrame(Wizard, Data);
  auto* finish = new TWizFinishUpdateFrame(Wizard, Data);
  AddPage(start);
  AddPage(progress);
  AddPage(finish);
  // The next-page links run from start to progress to finish.
  start->AddNextPage(progress);
  progress->AddNextPage(finish);
}

void TMajorUpdateWizardController::CreatePages(IWizardForm* Wizard) { AddPage(new TWizMajorUpdateFrame(Wizard, Updater)); }

TCheckForMajorUpdatesRunnable::TCheckForMajorUpdatesRunnable()
    : TShowWizardRunnable(QStringLiteral("Major Update"),
                          std::make_unique<TMajorUpdateWizardController>(ApplicationUpdater())),
      Updater(ApplicationUpdater()) {}

// A null updater makes Allowed false without calling the check.
void TCheckForMajorUpdatesRunnable::CanShowWizard(bool& Allowed) { Allowed = Updater && Updater->CheckForMajorUpdate(); }

QTextBrowser* CreateUpdateInfoView(QWidget* Parent) {
  auto* view = new QTextBrowser(Parent);
  view->setObjectName(QStringLiteral("reUpdateInfo"));
  view->setReadOnly(true);
  // The browser never follows links on its own; the anchorClicked handler below decides what
  // opens.
  view->setOpenLinks(false);
  view->setOpenExternalLinks(false);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QPalette palette = view->palette();
  palette.setColor(QPalette::Base, Qt::white);
  view->setPalette(palette);
  QObject::connect(view, &QTextBrowser::anchorClicked, view, [](const QUrl& Address) {
    // Any other scheme, for example a file address, is ignored.
    if (Address.scheme() == QLatin1String("http") || Address.scheme() == QLatin1String("https"))
      OpenWebAddress(Address);
  });
  return view;
}

void SetUpdateInfoText(QTextBrowser* View, const QString& Text) {
  // Escaped text with only the web addresses made links.
  static const QRegularExpression address(QStringLiteral(R"((?i)\bhttps?://[^\s<>"']+)"));
  QString html;
  qsizetype at = 0;
  for (auto it = address.globalMatch(Text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    // Text between matches is escaped, so markup in the update text shows literally.
    html += Text.mid(at, match.capturedStart() - at).toHtmlEscaped();
    const QUrl url(match.captured(), QUrl::StrictMode);
    // StrictMode rejects addresses with invalid characters, and those stay plain escaped text. The
    // href uses the encoded form of the address, and the visible text uses the matched form.
    if (url.isValid())
      html += QStringLiteral("<a href=\"%1\">%2</a>")
                  .arg(QString::fromLatin1(url.toEncoded()).toHtmlEscaped(), match.captured().toHtmlEscaped());
    else
      html += match.captured().toHtmlEscaped();
    at = match.capturedEnd();
  }
  html += Text.mid(at).toHtmlEscaped();
  // CRLF is first turned into LF so that each line break becomes exactly one <br>: "a\r\nb" gives
  // "a<br>b".
  html.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
  // pre-wrap keeps runs of spaces and wraps long lines.
  View->setHtml(QStringLiteral("<div style=\"white-space: pre-wrap\">%1</div>").arg(html));
}
