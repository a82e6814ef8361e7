#include "Help_Form.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "GraphicUtils_Unit.h"
#include "WindowUtils_Unit.h"
#include "widgets/UiAutomation.h"

namespace {

const QList<THelpTopic>& Topics() {
  static const QList<THelpTopic> topics{
      {0, kHelpContentsPage, "", "Contents"},
      {1, "credentials.html", "another-domain", "Accessing another domain"},
      {14, "email.html", "test-check", "How the e-mail check works"},
      {385, "wake-on-lan.html", "transmission", "Packet transmission methods"},
      {392, "wake-on-lan.html", "requirements", "Wake On LAN setup and requirements"},
      {393, "mac-addresses.html", "methods", "MAC address retrieving methods"},
      {461, "server.html", "account", "The server's account"},
  };
  return topics;
}

// The guide's pages are written for a light page ("help.css"). Where the
// skin's page is dark (its text lighter than its ground) they take the
// style sheet of the same name ending "-dark" beside it, and a skin change
// shows the page again in the colours of the new one, where it was.
class THelpBrowser : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;

  QVariant loadResource(int Type, const QUrl& Name) override {
    if (Type == QTextDocument::StyleSheetResource) {
      FDark = DarkPage();
      QString path = Name.path();
      if (FDark && path.endsWith(QLatin1String(".css"))) {
        QUrl dark = Name;
        path.insert(path.size() - 4, QLatin1String("-dark"));
        dark.setPath(path);
        const QVariant sheet = QTextBrowser::loadResource(Type, dark);
        if (!sheet.toByteArray().isEmpty()) return sheet;
      }
    }
    return QTextBrowser::loadResource(Type, Name);
  }

 protected:
  void changeEvent(QEvent* Event) override {
    QTextBrowser::changeEvent(Event);
    if (Event->type() != QEvent::PaletteChange || DarkPage() == FDark || source().isEmpty()) return;
    const int at = verticalScrollBar()->value();
    {
      // The same page: no new title, no step in the history.
      const QSignalBlocker blocker(this);
      reload();
    }
    verticalScrollBar()->setValue(at);
  }

 private:
  bool DarkPage() const { return palette().color(QPalette::Text).lightness() > palette().color(QPalette::Base).lightness(); }

  bool FDark = false;
};

QPointer<THelpForm>& TheForm() {
  static QPointer<THelpForm> form;
  return form;
}

// What the help stands over: the modal dialog that runs (F1 and the help
// links of a dialog come from it), else the main window.
QWidget* HelpOwner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return GetMainForm();
}

QIcon Picture(const char* Name) {
  QIcon icon;
  LoadIconFromResource(icon, QString::fromLatin1(Name), 16);
  return icon;
}

}  // namespace

const QList<THelpTopic>& HelpTopics() { return Topics(); }

const THelpTopic& FindHelpTopic(int Context) {
  for (const THelpTopic& topic : Topics())
    if (topic.Context == Context) return topic;
  return Topics().first();
}

THelpForm::THelpForm(QWidget* Owner) : QWidget(Owner, Qt::Window) {
  setObjectName(QStringLiteral("HelpForm"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* bar = new QHBoxLayout;
  auto button = [this, bar](const char* Name, const QString& Text, const char* Picture_) {
    auto* b = new QToolButton(this);
    b->setObjectName(QLatin1String(Name));
    b->setText(Text);
    b->setIcon(Picture(Picture_));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
  };
  btnContents = button("btnContents", tr("Contents"), "BASEAPP_Home_16");
  btnBack = button("btnBack", tr("Back"), "SCHEDULER_Back_16");
  btnForward = button("btnForward", tr("Forward"), "SCHEDULER_Forward_16");
  bar->addStretch();
  hbTopic = new THelpBrowser(this);
  hbTopic->setObjectName(QStringLiteral("hbTopic"));
  // Pages of the guide open here; addresses on the web in the browser.
  hbTopic->setOpenLinks(false);
  connect(hbTopic, &QTextBrowser::anchorClicked, this, [this](const QUrl& Link) {
    if (Link.scheme() == QLatin1String("http") || Link.scheme() == QLatin1String("https"))
      OpenWebAddress(Link);
    else
      hbTopic->setSource(Link);
  });
  connect(hbTopic, &QTextBrowser::sourceChanged, this, &THelpForm::SourceChanged);
  connect(hbTopic, &QTextBrowser::backwardAvailable, btnBack, &QWidget::setEnabled);
  connect(hbTopic, &QTextBrowser::forwardAvailable, btnForward, &QWidget::setEnabled);
  connect(btnBack, &QToolButton::clicked, hbTopic, &QTextBrowser::backward);
  connect(btnForward, &QToolButton::clicked, hbTopic, &QTextBrowser::forward);
  connect(btnContents, &QToolButton::clicked, this, [this] { Open(FFolder, FindHelpTopic(0)); });
  btnBack->setEnabled(false);
  btnForward->setEnabled(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(bar);
  layout->addWidget(hbTopic);
  QIcon logo;
  if (LoadIconFromResource(logo, QStringLiteral("PRODUCT_LOGO_48"), 48)) setWindowIcon(logo);
  resize(820, 640);
}

THelpForm::~THelpForm() = default;

THelpForm* THelpForm::Instance() { return TheForm(); }

THelpForm* THelpForm::ShowTopic(const QString& HelpFolder, int Context) {
  if (!TheForm()) TheForm() = new THelpForm(GetMainForm());
  THelpForm* form = TheForm();
  form->Open(HelpFolder, FindHelpTopic(Context));
  form->StandOver(HelpOwner());
  form->show();
  form->raise();
  form->activateWindow();
  return form;
}

void THelpForm::StandOver(QWidget* Owner) {
  if (FOwner && FOwner != Owner) FOwner->removeEventFilter(this);
  if (Owner && FOwner != Owner) Owner->installEventFilter(this);
  FOwner = Owner;
  // An application-modal dialog blocks every window but those it owns: the
  // help becomes one of them, as a transient window of the dialog.
  winId();
  windowHandle()->setTransientParent(Owner ? Owner->window()->windowHandle() : nullptr);
}

bool THelpForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FOwner && Event->type() == QEvent::Hide) {
    // The dialog has closed: over the next one still open, or the main
    // window, once the dialog no longer counts as modal.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!FOwner || !FOwner->isVisible()) StandOver(HelpOwner());
        },
        Qt::QueuedConnection);
  }
  return QWidget::eventFilter(Watched, Event);
}

void THelpForm::Open(const QString& HelpFolder, const THelpTopic& Topic) {
  FFolder = HelpFolder;
  QUrl page = QUrl::fromLocalFile(QDir(HelpFolder).filePath(QLatin1String(Topic.Page)));
  if (*Topic.Anchor) page.setFragment(QLatin1String(Topic.Anchor));
  FTopicTitle = QLatin1String(Topic.Title);
  if (hbTopic->source() == page)
    SourceChanged();
  else
    hbTopic->setSource(page);
  // A topic further down the page: its heading at the top.
  if (*Topic.Anchor) hbTopic->scrollToAnchor(QLatin1String(Topic.Anchor));
}

void THelpForm::SourceChanged() {
  // The title names the topic opened by its context, else the page's own
  // title once the reader follows a link.
  QString topic = FTopicTitle;
  if (topic.isEmpty()) topic = hbTopic->documentTitle();
  FTopicTitle.clear();
  setWindowTitle(tr("%1 - Dusklane Help").arg(topic));
}
