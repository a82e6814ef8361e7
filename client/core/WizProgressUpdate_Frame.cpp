/*
 * Drives the download page of the live update. Activate hooks lambdas onto the updater's
 * callbacks, and Progress refreshes the labels and bars as reports arrive. Every terminal event
 * goes through FinishDownload, which records the title, description and readiness in the shared
 * TUpdateWizardData, unhooks and advances the wizard to the linked finish page. Going back,
 * cancelling and destruction also clear the callbacks, and going back and cancelling abort the
 * updater as well.
 */
#include "WizProgressUpdate_Frame.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "GraphicUtils_Unit.h"
#include "TApplicationUpdater_Unit.h"
#include "TDialogDecorator_Frame.h"
#include "TUpdateWizards_Unit.h"

TWizProgressUpdateFrame::TWizProgressUpdateFrame(IWizardForm* Wizard, TUpdateWizardData* Data)
    : TWizBasePageFrame(Wizard), Data(Data) {
  setObjectName(QStringLiteral("WizProgressUpdate"));
  Decorator->SetTitle(QStringLiteral("Donwloading Data"));
  Decorator->SetDescription(
      QStringLiteral("The update wizard is now downloading the data, required to perform the update. This may take "
                     "several minutes to complete."));
  const auto label = [this](const char* Name, const QString& Text) {
    auto* item = new QLabel(Text, pnClient);
    item->setObjectName(QLatin1String(Name));
    item->setTextFormat(Qt::PlainText);
    return item;
  };
  lbDownload = label("lbDownload", QStringLiteral("Downloading:"));
  lbDownload->setWordWrap(true);
  // Two lines tall, so a long URL that wraps onto a second line does not make the layout jump.
  lbDownload->setMinimumHeight(2 * lbDownload->fontMetrics().lineSpacing());
  lbDownload->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lbFileSize = label("lbFileSize", QStringLiteral("File Size:"));
  pbFile = new QProgressBar(pnClient);
  pbFile->setObjectName(QStringLiteral("pbFile"));
  pbTotal = new QProgressBar(pnClient);
  pbTotal->setObjectName(QStringLiteral("pbTotal"));
  // Both bars are percentages from 0 to 100, matching PercentsDone and TotalPercentsDone as the
  // updater reports them.
  for (QProgressBar* bar : {pbFile, pbTotal}) {
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
  }
  lblTransferRate = label("lblTransferRate", QStringLiteral("Transfer rate:"));
  lblEstimatedTime = label("lblEstimatedTime", QStringLiteral("Estimated time left:"));
  auto* layout = new QVBoxLayout(pnClient);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(lbDownload);
  layout->addWidget(lbFileSize);
  layout->addWidget(pbFile);
  layout->addWidget(pbTotal);
  layout->addWidget(lblTransferRate);
  layout->addWidget(lblEstimatedTime);
  layout->addStretch(1);
}

// Clears the callbacks so the updater holds no lambda capturing this page after it is gone. Data
// and its Updater must still be alive here.
TWizProgressUpdateFrame::~TWizProgressUpdateFrame() { Unhook(); }

void TWizProgressUpdateFrame::InitPage() { Decorator->SetLogo(QStringLiteral("BASEAPP_Update_48")); }

void TWizProgressUpdateFrame::Activate() {
  TWizBasePageFrame::Activate();
  // Hooking on every activation reattaches the callbacks that BeforePrevious or FinishDownload
  // removed.
  Hook();
}

void TWizProgressUpdateFrame::Hook() {
  TApplicationUpdater* updater = Data->Updater;
  // The two unnamed arguments are dropped. Only the URL, size, seconds left, file and total
  // percent and rate reach Progress.
  updater->OnProgress = [this](const QString& URL, qint64 Size, qint64, int, int Left, int Percent, int Total,
                               double Rate) { Progress(URL, Size, Left, Percent, Total, Rate); };
  updater->OnEndUpgrade = [this](bool& Restart) {
    // The updater is told not to restart. The finish page only reports the outcome.
    Restart = false;
    FinishDownload(true, QStringLiteral("Download is Complete"),
                   QStringLiteral("The wizard has downloaded required data and is ready to update the product. The "
                                  "application will now be restarted."));
  };
  updater->OnConnLost = [this] {
    FinishDownload(false, QStringLiteral("Download Failed"),
                   QStringLiteral("Connection to update server is lost. Please try again later."));
  };
  // An unreachable host and a missing info file give the same message.
  const auto cannotConnect = [this] {
    FinishDownload(false, QStringLiteral("Live Update"),
                   QStringLiteral("Cannot connect to update server. Please try again later."));
  };
  updater->OnHostUnreachable = cannotConnect;
  updater->OnNoInfoFile = cannotConnect;
  updater->OnNoUpdateAvailable = [this] {
    FinishDownload(false, QStringLiteral("No Update Available"),
                   QStringLiteral("Currently you are using the latest version of the program."));
  };
  updater->OnLostFile = [this](const QString& URL, int Code, bool& Continue) {
    // The first missing file stops the download. URL and Code are shown as the updater passed
    // them.
    Continue = false;
    FinishDownload(false, QStringLiteral("Download Failed"),
                   QStringLiteral("File '%1' cannot be found on the update server. Error Code: %2. Please contact "
                                  "support.")
                       .arg(URL)
                       .arg(Code));
  };
}

void TWizProgressUpdateFrame::Unhook() {
  TApplicationUpdater* updater = Data->Updater;
  updater->OnProgress = nullptr;
  updater->OnEndUpgrade = nullptr;
  updater->OnConnLost = nullptr;
  updater->OnHostUnreachable = nullptr;
  updater->OnNoInfoFile = nullptr;
  updater->OnNoUpdateAvailable = nullptr;
  updater->OnLostFile = nullptr;
}

void TWizProgressUpdateFrame::BeforePrevious() {
  Unhook();
  Data->Updater->Abort(true);
  // Reset so that Next stays disabled when the page is entered again, until a new outcome arrives.
  Done = false;
  pbFile->setValue(0);
  pbTotal->setValue(0);
}

void TWizProgressUpdateFrame::WizardCancelled() {
  Unhook();
  Data->Updater->Abort(true);
}

void TWizProgressUpdateFrame::Progress(const QString& FileURL, qint64 FileSize, int EstimatedSecondsLeft,
                                       int PercentsDone, int TotalPercentsDone, double TransferRateKbs) {
  lbDownload->setText(QStringLiteral("Downloading: ") + FileURL);
  QString size;
  FormatByteSize(0, size, static_cast<double>(FileSize));
  lbFileSize->setText(QStringLiteral("File Size: ") + size);
  // Negative estimates show as 0:00:00. Example: 3725 seconds gives 3725/3600 = 1 hour, 62 % 60 =
  // 2 minutes and 5 seconds, shown as 1:02:05.
  const int left = std::max(0, EstimatedSecondsLeft);
  lblEstimatedTime->setText(QString::asprintf("Estimated time left: %d:%.2d:%.2d", left / 3600, left / 60 % 60, left % 60));
  lblTransferRate->setText(QString::asprintf("Transfer rate: %.1f Kb/s", TransferRateKbs));
  // The bars are set and the event loop pumped only when a percentage changes, so repeated reports
  // with the same values cost no event processing. processEvents keeps the window repainting
  // during the download, but it also lets queued input run inside this callback.
  if (pbFile->value() != PercentsDone || pbTotal->value() != TotalPercentsDone) {
    pbFile->setValue(PercentsDone);
    pbTotal->setValue(TotalPercentsDone);
    QApplication::processEvents();
  }
}

void TWizProgressUpdateFrame::FinishDownload(bool Ready, const QString& Title, const QString& Description) {
  Data->Title = Title;
  Data->Description = Description;
  Data->ReadyToUpdate = Ready;
  Done = true;
  // Only a failed outcome aborts the updater. A ready download is left as it is for the update.
  if (!Ready) Data->Updater->Abort(true);
  // Unhooked before Next, so no later updater event reaches this page once it has handed over.
  Unhook();
  // Done is set first because CanGoNext returns it. UpdateButtons therefore sees Next enabled
  // before Next is called.
  Wizard->UpdateButtons();
  Wizard->Next();
}
