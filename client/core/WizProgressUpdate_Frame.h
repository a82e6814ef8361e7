// The live update's download: the file under way, its size, a bar for the
// file and one for all files, the rate and the time left. The download's
// end moves the wizard on to the finish page with its outcome.
#pragma once

#include "WizBasePage_Frame.h"

class QLabel;
class QProgressBar;
class TUpdateWizardData;

class TWizProgressUpdateFrame : public TWizBasePageFrame {
  Q_OBJECT

 public:
  TWizProgressUpdateFrame(IWizardForm* Wizard, TUpdateWizardData* Data);
  ~TWizProgressUpdateFrame() override;

  void InitPage() override;
  // Hooks the page to the updater's events.
  void Activate() override;
  bool CanGoNext() override { return Done; }
  bool CanFinish() override { return false; }
  TWizBaseFrame* GetNextPage() override { return GetLinkedPage(0); }
  // Both stop the download.
  void BeforePrevious() override;
  void WizardCancelled() override;

  void Progress(const QString& FileURL, qint64 FileSize, int EstimatedSecondsLeft, int PercentsDone,
                int TotalPercentsDone, double TransferRateKbs);
  // The download ended: the outcome goes to Data and the wizard moves on.
  void FinishDownload(bool Ready, const QString& Title, const QString& Description);

  TUpdateWizardData* Data;
  bool Done = false;
  QLabel* lbDownload;
  QLabel* lbFileSize;
  QProgressBar* pbFile;
  QProgressBar* pbTotal;
  QLabel* lblTransferRate;
  QLabel* lblEstimatedTime;

 private:
  void Hook();
  void Unhook();
};
