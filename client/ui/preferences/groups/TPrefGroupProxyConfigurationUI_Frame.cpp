/*
 * Builds the proxy page: a radio choice among auto-detect, a direct connection and a manual server
 * and port, followed by an optional block of proxy credentials. InitControls creates every widget
 * on pnlGroupData, places them in a four-column grid, connects the radio buttons and the
 * authentication box to UpdateEnabledState, and binds each control by name to a parameter, with
 * the same names the proxy group declares. UpdateControls then works out which controls can be
 * used from what is checked. The server fields follow the manual choice, and the credentials
 * follow the authentication box, which a direct connection disables.
 */
#include "TPrefGroupProxyConfigurationUI_Frame.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <initializer_list>

#include "PrefGroupControls_Unit.h"

TPrefGroupProxyConfigurationUIFrame::TPrefGroupProxyConfigurationUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent,
          {.Caption = QStringLiteral("Configure Proxy"),
           .Description = QStringLiteral("You can choose between automatic detection and manual specification of "
                                         "the proxy configuration. The automatic detection means that the settings "
                                         "predefined in the Internet Explorer are used to connect to the Internet."),
           .ImageName = QStringLiteral("BASEAPP_ProxyConfig_32")}) {}

void TPrefGroupProxyConfigurationUIFrame::InitControls() {
  lblProxyConfig = CreateTextLabel(pnlGroupData, "lblProxyConfig");
  lblProxyConfig->setText(QStringLiteral("Specify the proxy configuration to be used to access the Internet:"));
  rbAutoDetect =
      CreateRadioButton(pnlGroupData, "rbAutoDetect", QStringLiteral("Auto-detect proxy settings for this network"));
  rbDontUseProxy =
      CreateRadioButton(pnlGroupData, "rbDontUseProxy", QStringLiteral("Direct connection to the Internet"));
  rbUseProxy = CreateRadioButton(pnlGroupData, "rbUseProxy", QStringLiteral("Manual proxy configuration:"));
  edProxyServer = CreateEdit(pnlGroupData, "edProxyServer", 80);
  // The range 1 to 65535 covers every valid TCP port, and it includes the group's default of 8080.
  edProxyPort = CreateSpinEdit(pnlGroupData, "edProxyPort", 1, 65535);
  edProxyPort->setAlignment(Qt::AlignRight);
  lblAuthenticationDescription = CreateTextLabel(pnlGroupData, "lblAuthenticationDescription");
  lblAuthenticationDescription->setText(QStringLiteral(
      "The network can be configured so that the proxy server would require authentication to connect to the Internet. "
      "Here you can specify the username, password and authentication type."));
  cbAuthenticationRequired =
      CreateCheckBox(pnlGroupData, "cbAuthenticationRequired", QStringLiteral("Proxy server requires authentication"));
  edUserName = CreateEdit(pnlGroupData, "edUserName", 80);
  edPassword = CreateEdit(pnlGroupData, "edPassword", 127);
  // Password echo mode hides the typed characters; the stored value goes through the group's
  // encrypted parameter.
  edPassword->setEchoMode(QLineEdit::Password);
  // Each label is created after the control it names, because the call takes that already created
  // control.
  lblProxyServer = CreateLabel(pnlGroupData, QStringLiteral("Address:"), edProxyServer);
  lblProxyPort = CreateLabel(pnlGroupData, QStringLiteral("Port:"), edProxyPort);
  lblUserName = CreateLabel(pnlGroupData, QStringLiteral("User Name:"), edUserName);
  lblPassword = CreateLabel(pnlGroupData, QStringLiteral("Password:"), edPassword);
  auto* grid = new QGridLayout(pnlGroupData);
  grid->setContentsMargins(0, 0, 0, 0);
  // Rows 0 to 3 and rows 5 and 6 span all four columns; row 4 puts the address beside the port,
  // and row 7 puts the user name beside the password.
  grid->addWidget(lblProxyConfig, 0, 0, 1, 4);
  grid->addWidget(rbAutoDetect, 1, 0, 1, 4);
  grid->addWidget(rbDontUseProxy, 2, 0, 1, 4);
  grid->addWidget(rbUseProxy, 3, 0, 1, 4);
  grid->addWidget(lblProxyServer, 4, 0);
  grid->addWidget(edProxyServer, 4, 1);
  grid->addWidget(lblProxyPort, 4, 2);
  grid->addWidget(edProxyPort, 4, 3);
  grid->addWidget(lblAuthenticationDescription, 5, 0, 1, 4);
  grid->addWidget(cbAuthenticationRequired, 6, 0, 1, 4);
  grid->addWidget(lblUserName, 7, 0);
  grid->addWidget(edUserName, 7, 1);
  grid->addWidget(lblPassword, 7, 2);
  grid->addWidget(edPassword, 7, 3);
  // Only column 1 stretches, so the address and user-name edits take the spare width while the
  // port and password columns keep their natural size.
  grid->setColumnStretch(1, 1);
  // The toggled signal fires on both check and uncheck, and switching radio buttons fires it on
  // both the old and the new button, so the enabled state is worked out again for each.
  for (QAbstractButton* button :
       std::initializer_list<QAbstractButton*>{rbAutoDetect, rbDontUseProxy, rbUseProxy, cbAuthenticationRequired})
    connect(button, &QAbstractButton::toggled, this, [this] { UpdateEnabledState(); });
  // Restoring the defaults keeps the server, the port and the credentials.
  BindParameter("AccessType", {rbAutoDetect, rbDontUseProxy, rbUseProxy});
  BindParameter("Server", edProxyServer, TOnDefaults::Keep);
  BindParameter("Port", edProxyPort, TOnDefaults::Keep);
  // AccessType and AuthRequired are bound without Keep, so restoring defaults sets them back to
  // auto-detect and unchecked. The AccessType buttons are listed in the order of its stored
  // values: 0 auto-detect, 1 direct, 2 manual.
  BindParameter("AuthRequired", cbAuthenticationRequired);
  BindParameter("UserName", edUserName, TOnDefaults::Keep);
  BindParameter("Password", edPassword, TOnDefaults::Keep);
}

void TPrefGroupProxyConfigurationUIFrame::UpdateControls() {
  const bool manual = rbUseProxy->isChecked();
  for (QWidget* control : std::initializer_list<QWidget*>{lblProxyServer, edProxyServer, lblProxyPort, edProxyPort})
    control->setEnabled(manual);
  // Only a direct connection disables the authentication box; it can be set with either
  // auto-detect or manual access.
  cbAuthenticationRequired->setEnabled(manual || rbAutoDetect->isChecked());
  // Testing isEnabled as well as isChecked means that, with a direct connection and the box still
  // checked, the credentials are disabled but the check is not cleared.
  edUserName->setEnabled(cbAuthenticationRequired->isEnabled() && cbAuthenticationRequired->isChecked());
  // The user-name edit's state is set first and then copied to its label and to the password pair,
  // so this loop must stay after the line above.
  for (QWidget* control : std::initializer_list<QWidget*>{lblUserName, edPassword, lblPassword})
    control->setEnabled(edUserName->isEnabled());
}
