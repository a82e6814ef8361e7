/*
 * Builds the WOL Configuration page in category 0 from a fixed caption and a description with no
 * placeholder. It adds two group frames made through PageGroup, the WOL configuration group first
 * and then the power peaks group.
 */
#include "TPrefPageWOLSettings_Unit.h"

#include "TPrefGroupWOLConfigurationIU_Frame.h"
#include "TPrefGroupWOLPowerPeaksUI_Frame.h"

TPrefPageWOLSettings::TPrefPageWOLSettings(QWidget* Parent)
    : TBasePreferencePageFrame(
          Parent, {.CategoryIndex = 0,
                   .Caption = QStringLiteral("WOL Configuration"),
                   .Description = QStringLiteral(
                       "Wake-on-LAN (WOL) is a standard that allows you to turn a set of remote Machines on by sending "
                       "them special packets. Configure WOL settings to best fit a network environment."),
                   .Groups = {PageGroup<TPrefGroupWOLConfigurationIUFrame>("WOL Configuration"),
                              PageGroup<TPrefGroupWOLPowerPeaksUIFrame>("WOL Power Peaks")}}) {}
