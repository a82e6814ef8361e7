// The two wizards through which the client updates itself: the live update
// (what an update changes, its download, and whether it is ready to be
// installed) and the announcement of a new major version.
#pragma once

#include <QString>

#include "TShowWizardRunnable_Unit.h"
#include "WizardTypes_Unit.h"

class QTextBrowser;
class QWidget;
class TApplicationUpdater;

// What the live update wizard hands back to the update runnable.
class TUpdateWizardData {
 public:
  explicit TUpdateWizardData(TApplicationUpdater* Updater) : Updater(Updater) {}
  TApplicationUpdater* Updater;  // not owned
  bool ReadyToUpdate = false;
  QString Title;
  QString Description;
};

// Start, progress and finish pages over one Data.
class TUpdateWizardController : public TBaseWizardController {
 public:
  explicit TUpdateWizardController(TUpdateWizardData* Data) : Data(Data) {}
  void CreatePages(IWizardForm* Wizard) override;
  TUpdateWizardData* Data;
};

class TMajorUpdateWizardController : public TBaseWizardController {
 public:
  explicit TMajorUpdateWizardController(TApplicationUpdater* Updater) : Updater(Updater) {}
  void CreatePages(IWizardForm* Wizard) override;
  TWizardStyle GetWizardStyle() override { return wsOkOnly; }
  TApplicationUpdater* Updater;
};

// "Major Update": shown only when the major-update check offers a newer
// major version.
class TCheckForMajorUpdatesRunnable : public TShowWizardRunnable {
 public:
  TCheckForMajorUpdatesRunnable();
  void CanShowWizard(bool& Allowed) override;
  TApplicationUpdater* Updater;
};

// A read-only, white text view for an update's text: the text is shown as
// plain text, its http and https addresses are links, and a click opens
// only those.
QTextBrowser* CreateUpdateInfoView(QWidget* Parent);
void SetUpdateInfoText(QTextBrowser* View, const QString& Text);
