// The pictures of the main window's commands: which picture each action
// (from the command table), sub-menu and calendar command shows, and the
// icons made of them.
#pragma once

#include <QIcon>
#include <QString>

class QObject;

// The picture of the command whose object name is Name ("aiHelp",
// "btShutdown", "bsiDatabase", "GotoToday"): the name of a picture without
// its size ("BASEAPP_Help_"), or empty when the command shows none.
QString ActionPictureName(const QString& Name);

// The picture Subject ("BASEAPP_Help_") at 16, 24 and 32 pixels: from the
// bar image lists (with the elevation shield where they carry it), else
// from the program's pictures of those sizes; null when there is none.
QIcon PictureIcon(const QString& Subject);

// Gives every action and menu under Owner whose name has a picture its icon.
void AssignActionPictures(QObject* Owner);
