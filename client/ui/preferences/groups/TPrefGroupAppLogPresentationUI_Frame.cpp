/*
 * Builds the frame for how log views filter events. The constructor hands the base frame its
 * caption, description and image name. InitControls places two labelled drop-downs in a two-row
 * grid inside pnlGroupData and binds them to FilterLogDate and FilterLogType.
 */
#include "TPrefGroupAppLogPresentationUI_Frame.h"

#include <QComboBox>
#include <QGridLayout>

#include "PrefGroupControls_Unit.h"

TPrefGroupAppLogPresentationUIFrame::TPrefGroupAppLogPresentationUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent,
          {.Caption = QStringLiteral("Show Options"),
           .Description = QStringLiteral(
               "Configure the log presentation to suit your needs best. You can select the type and the age of events "
               "to be shown. The changes made are immediately applied to 'Application Log' view of the application."),
           .ImageName = QStringLiteral("BASEAPP_LogView_32")}) {}

void TPrefGroupAppLogPresentationUIFrame::InitControls() {
  // The six items, index 0 to 5, follow the order in which the Application Log Presentation group
  // lists FilterLogDate's values, from this session to all time.
  cbShowLoggedEvent =
      CreateDropDownList(pnlGroupData, "cbShowLoggedEvent",
                         {QStringLiteral("Current Session"), QStringLiteral("Today"), QStringLiteral("Last week"),
                          QStringLiteral("Last month"), QStringLiteral("Last year"), QStringLiteral("All the time")});
  // Index 0 to 2 likewise follow FilterLogType's listed values, from everything down to errors
  // only.
  cbShowLogTypes = CreateDropDownList(pnlGroupData, "cbShowLogTypes",
                                      {QStringLiteral("Information, Error and Warning messages"),
                                       QStringLiteral("Error and Warning messages"), QStringLiteral("Error messages")});
  auto* grid = new QGridLayout(pnlGroupData);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(CreateLabel(pnlGroupData, QStringLiteral("Show logged events for:"), cbShowLoggedEvent), 0, 0);
  grid->addWidget(cbShowLoggedEvent, 0, 1);
  grid->addWidget(CreateLabel(pnlGroupData, QStringLiteral("Show the following types:"), cbShowLogTypes), 1, 0);
  grid->addWidget(cbShowLogTypes, 1, 1);
  // Only column 1 stretches, so the drop-downs take the spare width and the labels keep theirs.
  grid->setColumnStretch(1, 1);
  BindParameter("FilterLogDate", cbShowLoggedEvent);
  BindParameter("FilterLogType", cbShowLogTypes);
}
