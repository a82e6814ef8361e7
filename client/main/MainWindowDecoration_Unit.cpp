/*
 * Holds the tables of the main window's screen tips and group pictures and applies them.
 * MainWindowCommandTips merges the command table's tips with fixed entries.
 * AttachMainWindowCommandTips looks each item up through the caller's Find and each tip through
 * the screen tips module, and AttachCommandTip joins the two. SetRibbonPictures and SetBarPicture
 * load icons from resources by name; the first collects the names that failed.
 */
#include "MainWindowDecoration_Unit.h"

#include <QAction>
#include <QIcon>
#include <QToolButton>

#include "GraphicUtils_Unit.h"
#include "Images_DataModule.h"
#include "MainWindowCommands_Unit.h"
#include "TScreenTips_DataMod.h"
#include "widgets/RibbonBar.h"
#include "widgets/ScreenTip.h"

const QList<TCommandTip>& MainWindowCommandTips() {
  // The large and the small button of a command share its action, and so
  // its tip. The Connect button's tip follows the connection and is set
  // with it. The table's commands first, in its order (the first of two
  // items sharing a tip gives it its header), then the sub-menus, the
  // credentials' and the calendar's commands.
  static const QList<TCommandTip> tips = [] {
    // The list is built once, on the first call; commands whose tip name is an empty string are
    // left out.
    QList<TCommandTip> list;
    for (const TMainWindowCommand& command : TMainWindowCommands::Table())
      if (*command.Tip) list.append(TCommandTip{command.Name, command.Tip});
    list.append(QList<TCommandTip>{
        {"aiSetCredentials", "STSetCredentials"},
        {"aiResetCredentials", "STResetCredentials"},
        {"SkinChooser", "STChangeSkin"},
        {"bsiDatabase", "STDatabaseMenu"},
        {"Backward", "STScheduleBack"},
        {"Forward", "STScheduleForward"},
        {"GotoToday", "STScheduleToday"},
        {"bsiRemoteActions", "STRemoteActions"},
        {"bsiMoreActions", "STMoreActions"},
        {"bsiAdvanced", "STAdvancedActions"},
        {"bsiControl", "STServerManagement"},
    });
    return list;
  }();
  return tips;
}

TdxBarScreenTip* CommandTip(const QString& Name) {
  TScreenTipsDM* module = ScreenTipsDM();
  return module ? module->Tip(Name) : nullptr;
}

void AttachCommandTip(QAction* Item, TdxBarScreenTip* Tip) {
  // A tip outside any repository cannot be attached, so it is skipped, as a null item or tip is.
  if (!Item || !Tip || !Tip->Repository()) return;
  TScreenTipsDM* module = ScreenTipsDM();
  // A tip shared by two items keeps the hint of the first.
  if (module && Tip->Repository() == module->AppButtonsTips && Tip->Header == Tip->objectName()) {
    const QString hint = Item->toolTip();
    if (!hint.isEmpty()) Tip->Header = hint;
  }
  Tip->Repository()->Attach(Item, Tip);
}

void AttachMainWindowCommandTips(const std::function<QAction*(const QString& Name)>& Find) {
  // A name Find answers null for, or a tip the module lacks, ends in AttachCommandTip's early
  // return.
  for (const TCommandTip& entry : MainWindowCommandTips())
    AttachCommandTip(Find(QLatin1String(entry.Item)), CommandTip(QLatin1String(entry.Tip)));
}

TdxBarScreenTip* CaptionButtonTip(const QString& Hint, const QString& TipName) {
  TdxBarScreenTip* tip = CommandTip(TipName);
  if (tip) tip->Header = Hint;
  return tip;
}

const QList<TGroupPicture>& MainWindowGroupPictures() {
  static const QList<TGroupPicture> pictures = {
      {"GroupNetwork", "BASEAPP_GroupMachineTree_16"},
      {"GroupAlternateCredentials", "BASEAPP_AltCredentials_16"},
      {"GroupLayout", "BASEAPP_Layout_16"},
      {"GroupWindow", "BASEAPP_Check_16"},
      {"GroupLiveUpdate", "BASEAPP_Update_16"},
      {"GroupSkins", "BASEAPP_Palette_16"},
      {"GroupInformation", "BASEAPP_Info_16"},
      {"GroupShutdownActions", "SHUTDOWNAPP_RemoteActions_16"},
      {"GroupSchedulerNavigation", "SCHEDULER_Calendar_16"},
      {"GroupServerManagement", "SHUTDOWNAPP_ServiceManagement_16"},
  };
  return pictures;
}

QStringList SetRibbonPictures(TRibbonBar* Ribbon) {
  QStringList missing;
  if (!Ribbon) return missing;
  for (const TGroupPicture& entry : MainWindowGroupPictures()) {
    auto* group = Ribbon->findChild<TRibbonGroup*>(QLatin1String(entry.Group));
    // Groups not on this ribbon are skipped and are not reported as missing.
    if (!group) continue;
    QIcon picture;
    if (LoadIconFromResource(picture, QLatin1String(entry.Picture), 16))
      group->SetPicture(picture);
    else
      missing.append(QLatin1String(entry.Picture));
  }
  // The logo is loaded at 24 pixels, where the group pictures are loaded at 16.
  const QString logo = QStringLiteral("PRODUCT_LOGO_24");
  QIcon picture;
  if (LoadIconFromResource(picture, logo, 24))
    Ribbon->ApplicationButton()->setIcon(picture);
  else
    missing.append(logo);
  return missing;
}

bool SetBarPicture(QAction* Action, int Index) {
  const QStringList& names = TImagesDM::BarImageNames();
  // Each size's resource name is the name at Index followed by the size, so a valid Index loads
  // three resources: the name plus "16", "24" and "32".
  if (!Action || Index < 0 || Index >= names.size()) return false;
  QIcon picture;
  for (const int size : {16, 24, 32}) {
    QIcon one;
    // One missing size fails the whole picture and leaves the action's icon and property
    // unchanged.
    if (!LoadIconFromResource(one, names[Index] + QString::number(size), size)) return false;
    picture.addPixmap(one.pixmap(size, size));
  }
  Action->setIcon(picture);
  Action->setProperty("imageIndex", Index);
  return true;
}
