/*
 * Builds the System Tray page in category 2 from a fixed caption and a description with no
 * placeholder. It adds two group frames made through PageGroup: startup-minimize first, then a
 * group whose caption repeats the page's own.
 */
#include "TPrefPageSystemTray_Unit.h"

#include "TPrefGroupStartupMinimizeUI_Frame.h"
#include "TPrefGroupSystemTrayUI_Frame.h"

TPrefPageSystemTray::TPrefPageSystemTray(QWidget* Parent)
    : TBasePreferencePageFrame(
          Parent, {.CategoryIndex = 2,
                   .Caption = QStringLiteral("System Tray"),
                   .Description = QStringLiteral(
                       "The Tray icon provides a quick access to some application functionality and serves to notify "
                       "you about any significant changes taking place while the application is running when the main "
                       "application window is minimized or hidden behind other windows."),
                   .Groups = {PageGroup<TPrefGroupStartupMinimizeUIFrame>("Startup Minimize"),
                              PageGroup<TPrefGroupSystemTrayUIFrame>("System Tray")}}) {}
