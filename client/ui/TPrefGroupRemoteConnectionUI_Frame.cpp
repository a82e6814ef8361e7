/*
 * Builds one row with a check box that turns pinging of machines on and a spin edit for the
 * timeout in milliseconds, kept in the preferences EnablePing and PingTimeout. UpdateControls
 * enables the spin edit only while the box is checked, and each toggle of the box calls
 * UpdateEnabledState.
 */
#include "TPrefGroupRemoteConnectionUI_Frame.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QSpinBox>

#include "PrefGroupControls_Unit.h"
#include "TBasePreferenceGroup_Unit.h"

void TPrefGroupRemoteConnectionUIFrame::InitControls() {
  cbPingTimeout =
      CreateCheckBox(pnlGroupData, "cbPingTimeout", QStringLiteral("Ping Machines using the following timeout (ms.):"));
  // The spin edit accepts 10 to 10000 ms. A stored value outside that range is clamped by setValue
  // in Load, so a stored 5 shows as 10.
  sePingTimeout = CreateSpinEdit(pnlGroupData, "sePingTimeout", 10, 10000);
  sePingTimeout->setAlignment(Qt::AlignRight);
  auto* row = new QHBoxLayout(pnlGroupData);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(cbPingTimeout);
  // Stretch factor 1 gives the spin edit the row's spare width.
  row->addWidget(sePingTimeout, 1);
  connect(cbPingTimeout, &QCheckBox::toggled, this, [this] { UpdateEnabledState(); });
}

void TPrefGroupRemoteConnectionUIFrame::UpdateControls() { sePingTimeout->setEnabled(cbPingTimeout->isChecked()); }

void TPrefGroupRemoteConnectionUIFrame::GetGroupCaption(QString& Text) { Text = QStringLiteral("Remote Connection"); }

void TPrefGroupRemoteConnectionUIFrame::GetGroupDescription(QString& Text) {
  Text = QStringLiteral(
      "Using ping to verify the remote Machine availability can significantly improve performance while this Machine "
      "is processed. Disable this option if pinging remote Machines is not allowed within your environment.");
}

void TPrefGroupRemoteConnectionUIFrame::GetGroupImage(QString& ResName) {
  ResName = QStringLiteral("BASEAPP_RemoteConnection_32");
}

void TPrefGroupRemoteConnectionUIFrame::Load(bool Defaults) {
  cbPingTimeout->setChecked(PrefValue(Group(), QStringLiteral("EnablePing"), Defaults).AsBoolean());
  sePingTimeout->setValue(PrefValue(Group(), QStringLiteral("PingTimeout"), Defaults).AsInteger());
}

// The timeout is saved even while pinging is off, and Load reads it independently of EnablePing,
// so turning ping back on later shows the last timeout.
void TPrefGroupRemoteConnectionUIFrame::SaveValues() {
  SetPrefBoolean(Group(), QStringLiteral("EnablePing"), cbPingTimeout->isChecked());
  SetPrefInteger(Group(), QStringLiteral("PingTimeout"), SpinValue(sePingTimeout));
}
