/*
 * Describes the "Notifications" preferences page: e-mail notifications are listed before balloon
 * notifications, each name maps to its own frame class, and the description inserts the
 * application's short title.
 */
#include "TPrefPageNotifications_Unit.h"

#include "TBaseApplication_Unit.h"
#include "TPrefGroupBalloonNotificationsUI_Frame.h"
#include "TPrefGroupEMailNotificationsUI_Frame.h"

void TPrefPageNotifications::GetGroupNames(QStringList& List) {
  List.append(QStringLiteral("Email Notifications"));
  List.append(QStringLiteral("Balloon Notifications"));
}

TGroupUIFrameClass TPrefPageNotifications::GetGroupUIFrameClass(const QString& GroupName) {
  // The string "Email Notifications" is spelled differently from the class name
  // TPrefGroupEMailNotificationsUIFrame. Only the string has to match GetGroupNames.
  if (GroupName == QLatin1String("Email Notifications"))
    return GroupUIFrameClass<TPrefGroupEMailNotificationsUIFrame>();
  if (GroupName == QLatin1String("Balloon Notifications"))
    return GroupUIFrameClass<TPrefGroupBalloonNotificationsUIFrame>();
  return nullptr;
}

void TPrefPageNotifications::GetPageCaption(QString& Text) { Text = QStringLiteral("Notifications"); }

void TPrefPageNotifications::GetPageDescription(QString& Text) {
  // ShortTitle replaces %1 at the start of the sentence.
  Text =
      QStringLiteral(
          "%1 can send notification e-mails and show balloons tips in System Tray regarding the tasks execution to let "
          "you know when specific events occur. Configure the application behavior in respect to such notifications")
          .arg(ShortTitle);
}
