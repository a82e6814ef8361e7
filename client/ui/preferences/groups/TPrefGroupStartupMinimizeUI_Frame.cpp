/*
 * Builds the startup page: a single check box in a column with no margins, bound to
 * "MinimizeStartup". Loading, saving and restoring defaults all go through that binding, and since
 * no control depends on another, there is no UpdateControls override.
 */
#include "TPrefGroupStartupMinimizeUI_Frame.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "PrefGroupControls_Unit.h"

TPrefGroupStartupMinimizeUIFrame::TPrefGroupStartupMinimizeUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent, {.Caption = QStringLiteral("Application"),
                   .Description = QStringLiteral("Specify if the application main window should be minimized "
                                                 "immediately after the application is started."),
                   .ImageName = QStringLiteral("BASEAPP_Application_32")}) {}

void TPrefGroupStartupMinimizeUIFrame::InitControls() {
  cbMinimizeStartup = CreateCheckBox(pnlGroupData, "cbMinimizeStartup", QStringLiteral("Minimize on start up"));
  auto* column = new QVBoxLayout(pnlGroupData);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(cbMinimizeStartup);
  BindParameter("MinimizeStartup", cbMinimizeStartup);
}
