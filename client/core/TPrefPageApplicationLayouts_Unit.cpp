/*
 * Describes the Layouts preferences page: its category index, caption, description and one group,
 * built as TPrefGroupApplicationLayoutsUIFrame under LayoutsPrefGroupName.
 * RegisterLayoutsPreferencePage adds the page to the preferences dialog at index 11.
 */
#include "TPrefPageApplicationLayouts_Unit.h"

#include "Preferences_Form.h"
#include "TBaseApplication_Unit.h"
#include "TBaseLayoutManager_Unit.h"
#include "TPrefGroupApplicationLayoutsUI_Frame.h"

TPrefPageApplicationLayouts::TPrefPageApplicationLayouts(QWidget* Parent)
    : TBasePreferencePageFrame(
          Parent,
          {.CategoryIndex = 2,
           .Caption = QStringLiteral("Layouts"),
           .Description = QStringLiteral("Layout management technology allows you to configure %1 user interface, save "
                                         "it any time you want and then select between saved layouts to change the "
                                         "appearances without reconfiguring window positions, sizes, etc.")
                              .arg(QStringLiteral("Dusklane")),
           .Groups = {{LayoutsPrefGroupName, GroupUIFrameClass<TPrefGroupApplicationLayoutsUIFrame>()}}}) {}

void RegisterLayoutsPreferencePage() { RegisterPreferencePage<TPrefPageApplicationLayouts>(11); }
