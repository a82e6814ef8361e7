#include "TPrefPageApplicationLayouts_Unit.h"

#include "Preferences_Form.h"
#include "TBaseApplication_Unit.h"
#include "TBaseLayoutManager_Unit.h"
#include "TPrefGroupApplicationLayoutsUI_Frame.h"

void TPrefPageApplicationLayouts::GetGroupNames(QStringList& List) { List.append(LayoutsPrefGroupName); }

TGroupUIFrameClass TPrefPageApplicationLayouts::GetGroupUIFrameClass(const QString& GroupName) {
  if (GroupName == LayoutsPrefGroupName) return GroupUIFrameClass<TPrefGroupApplicationLayoutsUIFrame>();
  return nullptr;
}

void TPrefPageApplicationLayouts::GetPageCaption(QString& Text) { Text = QStringLiteral("Layouts"); }

void TPrefPageApplicationLayouts::GetPageDescription(QString& Text) {
  Text = QStringLiteral(
             "Layout management technology allows you to configure %1 user interface, save it any time you want and "
             "then select between saved layouts to change the appearances without reconfiguring window positions, "
             "sizes, etc.")
             .arg(QStringLiteral("Dusklane"));
}

void RegisterLayoutsPreferencePage() { RegisterPreferencePage<TPrefPageApplicationLayouts>(11); }
