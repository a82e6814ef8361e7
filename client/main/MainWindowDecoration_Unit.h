// The main window's ribbon dressing: the screen tips of its commands and the
// pictures of its groups and of the application button.
#pragma once

#include <QList>
#include <QString>

#include <functional>

class QAction;
class QToolButton;
class TRibbonBar;
class TdxBarScreenTip;

// A command of the window (an action or a sub-menu's action, by object
// name) and the screen tip it shows.
struct TCommandTip {
  const char* Item;
  const char* Tip;
};
const QList<TCommandTip>& MainWindowCommandTips();

// The tip of that name in the program's screen tips module, or null
// without the module or the tip.
TdxBarScreenTip* CommandTip(const QString& Name);

// Attaches the tip to the item: every ribbon, bar and toolbar button of the
// item shows it. A tip of the application's buttons that still carries its
// placeholder header takes the item's hint as its header; the remote
// actions' tips keep their action names.
void AttachCommandTip(QAction* Item, TdxBarScreenTip* Tip);

// Attaches every tip of MainWindowCommandTips to the item Find answers for
// its name; names Find does not know are left out.
void AttachMainWindowCommandTips(const std::function<QAction*(const QString& Name)>& Find);

// The hint and tip of a ribbon group's caption button: the tip's header
// becomes the hint.
TdxBarScreenTip* CaptionButtonTip(const QString& Hint, const QString& TipName);

// A ribbon group and its picture resource.
struct TGroupPicture {
  const char* Group;
  const char* Picture;
};
const QList<TGroupPicture>& MainWindowGroupPictures();

// Gives each group of the table found on the ribbon its picture, and the
// application button its logo. Answers the names of the pictures that could
// not be loaded.
QStringList SetRibbonPictures(TRibbonBar* Ribbon);

// The Connect command's pictures among the bar pictures: connecting and
// disconnecting.
constexpr int ConnectPicture = 66;
constexpr int DisconnectPicture = 67;
// Gives the action the bar picture of that index (its 16, 24 and 32 pixel
// forms) and keeps the index in its property "imageIndex"; false when
// there is no such picture.
bool SetBarPicture(QAction* Action, int Index);
