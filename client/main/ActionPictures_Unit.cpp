/*
 * Maps command object names to resource picture prefixes and turns those prefixes into multi-size
 * icons. A name is looked up first in the main window's command table, then in a local table for
 * sub-menus and calendar commands. PictureIcon prefers the bar image lists and otherwise loads
 * each size from resources. AssignActionPictures walks the actions and menus under an owner and
 * applies the result.
 */
#include "ActionPictures_Unit.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QPixmap>

#include "GraphicUtils_Unit.h"
#include "Images_DataModule.h"
#include "MainWindowCommands_Unit.h"

namespace {

// Built once on first use. Each value is a prefix to which a size is appended.
const QHash<QString, QString>& Pictures() {
  // The window's own commands carry their pictures in the command table;
  // these are its sub-menus' and the calendar's.
  static const QHash<QString, QString> pictures{
      {"bsiDatabase", "BASEAPP_Database_"},
      {"SkinChooser", "BASEAPP_Palette_"},
      {"bsiRemoteActions", "SHUTDOWNAPP_RemoteActions_"},
      {"bsiAdvanced", "SHUTDOWNAPP_AdvancedAction_"},
      {"bsiMoreActions", "SHUTDOWNAPP_AdvancedAction_"},
      {"bsiControl", "SHUTDOWNAPP_ServiceManagement_"},
      // The calendar's commands
      {"Day", "SCHEDULER_Day_"},
      {"WorkWeek", "SCHEDULER_WorkWeek_"},
      {"Week", "SCHEDULER_Week_"},
      {"Month", "SCHEDULER_Month_"},
      {"TimeLine", "SCHEDULER_TimeLine_"},
      {"ZoomIn", "SCHEDULER_ZoomIn_"},
      {"ZoomOut", "SCHEDULER_ZoomOut_"},
      {"Forward", "SCHEDULER_Forward_"},
      {"Backward", "SCHEDULER_Back_"},
      {"GotoToday", "SCHEDULER_Today_"},
      {"Delete", "BASEAPP_Delete_"},
      {"RunNow", "SCHEDULER_RunNow_"},
      {"NewTask", "SCHEDULER_TaskFile_"},
      {"NewRecurringTask", "SCHEDULER_Recurrence_"},
      {"Abort", "SHUTDOWNAPP_Abort_"},
  };
  return pictures;
}

}  // namespace

QString ActionPictureName(const QString& Name) {
  // For a name present in both tables, the command table wins.
  if (const TMainWindowCommand* command = TMainWindowCommands::Find(Name)) return QLatin1String(command->Picture);
  return Pictures().value(Name);
}

QIcon PictureIcon(const QString& Subject) {
  QIcon icon;
  // The position in the bar image names is used as the index into all three bar lists, so those
  // lists must follow the same order.
  const int bar = static_cast<int>(TImagesDM::BarImageNames().indexOf(Subject));
  TImagesDM* images = ImagesDM();
  // With no images data module, even a bar picture falls back to resources.
  if (bar >= 0 && images) {
    for (const TImageList* list : {&images->BarImages16, &images->barImages24, &images->BarImages32})
      icon.addPixmap(QPixmap::fromImage(list->GetImage(bar)));
    return icon;
  }
  // Loads the resource named prefix plus size for each size. Missing sizes are skipped, so the
  // icon may hold fewer sizes or none.
  for (const char* size : {"16", "24", "32", "48"}) {
    try {
      icon.addPixmap(QPixmap::fromImage(LoadPNGFromResource(Subject + QLatin1String(size))));
    } catch (const EResourceImageError&) {
      // Not every picture comes in every size.
    }
  }
  return icon;
}

void AssignActionPictures(QObject* Owner) {
  // Actions and menus without a picture keep their current icon.
  for (QAction* action : Owner->findChildren<QAction*>()) {
    const QString picture = ActionPictureName(action->objectName());
    if (!picture.isEmpty()) action->setIcon(PictureIcon(picture));
  }
  for (QMenu* menu : Owner->findChildren<QMenu*>()) {
    const QString picture = ActionPictureName(menu->objectName());
    if (!picture.isEmpty()) menu->setIcon(PictureIcon(picture));
  }
}
