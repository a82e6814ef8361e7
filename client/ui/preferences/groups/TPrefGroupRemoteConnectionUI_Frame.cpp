/*
 * Lays out the remote-connection page as one row: a check box that turns pinging on and a spin box
 * for the timeout in milliseconds, bound to "EnablePing" and "PingTimeout". Each toggle of the box
 * runs UpdateEnabledState again, and UpdateControls enables the timeout only while pinging is
 * checked.
 */
#include "TPrefGroupRemoteConnectionUI_Frame.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QSpinBox>

#include "PrefGroupControls_Unit.h"

TPrefGroupRemoteConnectionUIFrame::TPrefGroupRemoteConnectionUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent,
          {.Caption = QStringLiteral("Remote Connection"),
           .Description = QStringLiteral("Using ping to verify the remote Machine availability can significantly "
                                         "improve performance while this Machine is processed. Disable this option if "
                                         "pinging remote Machines is not allowed within your environment."),
           .ImageName = QStringLiteral("BASEAPP_RemoteConnection_32")}) {}

void TPrefGroupRemoteConnectionUIFrame::InitControls() {
  cbPingTimeout =
      CreateCheckBox(pnlGroupData, "cbPingTimeout", QStringLiteral("Ping Machines using the following timeout (ms.):"));
  // The timeout is limited to between 10 ms and 10000 ms, which is ten seconds.
  sePingTimeout = CreateSpinEdit(pnlGroupData, "sePingTimeout", 10, 10000);
  sePingTimeout->setAlignment(Qt::AlignRight);
  auto* row = new QHBoxLayout(pnlGroupData);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(cbPingTimeout);
  // Stretch factor 1 gives the spare width to the spin box rather than to the check box.
  row->addWidget(sePingTimeout, 1);
  connect(cbPingTimeout, &QCheckBox::toggled, this, [this] { UpdateEnabledState(); });
  BindParameter("EnablePing", cbPingTimeout);
  BindParameter("PingTimeout", sePingTimeout);
}

void TPrefGroupRemoteConnectionUIFrame::UpdateControls() { sePingTimeout->setEnabled(cbPingTimeout->isChecked()); }
