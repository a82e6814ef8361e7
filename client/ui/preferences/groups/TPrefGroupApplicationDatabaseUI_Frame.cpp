#include "TPrefGroupApplicationDatabaseUI_Frame.h"

#include <QGridLayout>
#include <QLabel>

#include "PrefGroupControls_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TBasePreferenceGroup_Unit.h"
#include "widgets/ButtonEdit.h"

TPrefGroupApplicationDatabaseUIFrame::TPrefGroupApplicationDatabaseUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent, {.Caption = QStringLiteral("Server Database"),
                   .Description =
                       QStringLiteral(
                           "Choose the location of the %1 server database files. The server database is used to stores "
                           "all information about the network structure, alternate credentials and scheduled tasks.")
                           .arg(ShortTitle),
                   .ImageName = QStringLiteral("BASEAPP_SystemDatabase_32")}) {}

void TPrefGroupApplicationDatabaseUIFrame::InitControls() {
  // A server may hold a folder from before drive paths were required: it
  // still opens it and keeps it while it comes back unchanged, so the page
  // takes it as it stands; a new folder must be a drive path.
  edSystemDBLocation = CreateFolderEdit(
      pnlGroupData, "edSystemDBLocation", QStringLiteral("Server Database Path"), ValidationManager(), this, true,
      [this] {
        const TPrefParameter* held = Group()->GetParameter(QStringLiteral("SystemDBPath"));
        return held ? held->GetCurrent().AsString() : QString();
      });
  imgSystemDBWarning = CreatePicture(pnlGroupData, "imgSystemDBWarning", QStringLiteral("BASEAPP_Warning_16"));
  lblSystemDBWarning = CreateTextLabel(pnlGroupData, "lblSystemDBWarning");
  lblSystemDBWarning->setText(
      QStringLiteral("The %1 server is automatically restarted when this option is changed.").arg(ShortTitle));
  auto* grid = new QGridLayout(pnlGroupData);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(CreateLabel(pnlGroupData, QStringLiteral("Server Database Path:"), edSystemDBLocation), 0, 0);
  grid->addWidget(edSystemDBLocation, 0, 1, 1, 2);
  grid->addWidget(imgSystemDBWarning, 1, 0, Qt::AlignRight);
  grid->addWidget(lblSystemDBWarning, 1, 1, 1, 2);
  grid->setColumnStretch(2, 1);
  BindParameter("SystemDBPath", edSystemDBLocation);
}
