/*
 * Builds the "Client Database" page: two folder edits for the system catalog and the cache, and an
 * info icon with a note that a restart is needed. Each edit is checked through the frame's
 * validation manager and bound to "SystemDBPath" or "DataDBCachePath", the string parameters whose
 * defaults TPrefGroupClientDatabaseCache builds in the user data folder.
 */
#include "TPrefGroupClientDatabaseCacheUI_Frame.h"

#include <QGridLayout>
#include <QLabel>

#include "PrefGroupControls_Unit.h"
#include "TBaseApplication_Unit.h"
#include "widgets/ButtonEdit.h"

// The description takes the application's short title from ShortTitle in place of %1, both times
// it appears.
TPrefGroupClientDatabaseCacheUIFrame::TPrefGroupClientDatabaseCacheUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent,
          {.Caption = QStringLiteral("Client Database"),
           .Description =
               QStringLiteral("Choose the location of the %1 client database files. The client database consists of "
                              "the system catalog, that stores the application events and other service data, and the "
                              "server database cache, that is used to optimize interaction with the %1 server.")
                   .arg(ShortTitle),
           .ImageName = QStringLiteral("BASEAPP_DatabaseCache_32")}) {}

void TPrefGroupClientDatabaseCacheUIFrame::InitControls() {
  // Both folder edits share the frame's validation manager, so a bad path shows among the page's
  // errors; the caption argument names the field.
  edClientSystemDBLocation = CreateFolderEdit(pnlGroupData, "edClientSystemDBLocation",
                                              QStringLiteral("Client Database Path"), ValidationManager(), this, false);
  edClientDataDBLocation = CreateFolderEdit(pnlGroupData, "edClientDataDBLocation",
                                            QStringLiteral("Cache Database Path"), ValidationManager(), this, false);
  imgDBApplyInfo = CreatePicture(pnlGroupData, "imgDBApplyInfo", QStringLiteral("BASEAPP_Info_16"));
  lblDatabaseApplyInfo = CreateTextLabel(pnlGroupData, "lblDatabaseApplyInfo");
  lblDatabaseApplyInfo->setText(
      QStringLiteral("The application restart is required to change the client database settings."));
  // Each edit spans columns 1 and 2, and only column 2 stretches, so the labels stay narrow while
  // the edits take the spare width.
  auto* grid = new QGridLayout(pnlGroupData);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(CreateLabel(pnlGroupData, QStringLiteral("Client Database Path:"), edClientSystemDBLocation), 0, 0);
  grid->addWidget(edClientSystemDBLocation, 0, 1, 1, 2);
  grid->addWidget(CreateLabel(pnlGroupData, QStringLiteral("Cache Database Path:"), edClientDataDBLocation), 1, 0);
  grid->addWidget(edClientDataDBLocation, 1, 1, 1, 2);
  // The info icon sits right-aligned in the label column, next to the restart note.
  grid->addWidget(imgDBApplyInfo, 2, 0, Qt::AlignRight);
  grid->addWidget(lblDatabaseApplyInfo, 2, 1, 1, 2);
  grid->setColumnStretch(2, 1);
  // The bindings come after the widgets exist, since each one ties a named parameter of the group
  // to its edit.
  BindParameter("SystemDBPath", edClientSystemDBLocation);
  BindParameter("DataDBCachePath", edClientDataDBLocation);
}
