// The main window's ribbon: the Dusklane and Application tabs and the
// application menu, their buttons placed by command name from the command
// table.
#pragma once

#include <QString>
#include <QStringList>

class QAction;
class TRibbonApplicationMenu;
class TRibbonBar;
class TRibbonGroup;
class TShutdownMainForm5;
class TSkinChooser;

class TMainWindowRibbon {
 public:
  // What the window keeps of the ribbon: the groups the frames fill later
  // and the skin chooser a layout load builds again.
  struct TParts {
    TRibbonBar* Ribbon = nullptr;
    TRibbonGroup* Credentials = nullptr;
    TRibbonGroup* Navigation = nullptr;
    TSkinChooser* Skins = nullptr;
  };
  // Makes the ribbon as Form's menu widget; its defaults are stored.
  static TParts Create(TShutdownMainForm5* Form);

  // Adds to Group, in order, for each name: "-" a separator; "+Name" the
  // command as a large button; "|Name" as a small button that begins a
  // column; "Name" as a small button.
  static void AddButtons(TRibbonGroup* Group, TShutdownMainForm5* Form, const QStringList& Names);

  // The Connect command as the connection stands: Connect or Disconnect,
  // with its picture and screen tip.
  static void ShowConnection(TRibbonBar* Ribbon, QAction* Connection, bool Connected);
  // The application menu's recent databases: each path's last part, with
  // its folder as the item's text.
  static void ShowRecentDatabases(TRibbonApplicationMenu* Menu, const QStringList& Paths);
  // The recent database at Index: its path, and its name in Name.
  static QString RecentDatabase(TRibbonApplicationMenu* Menu, int Index, QString& Name);

 private:
  static void CreateHomeTab(TShutdownMainForm5* Form, TRibbonBar* Ribbon, TParts& Parts);
  static void CreateRemoteActionsGroup(TShutdownMainForm5* Form, TRibbonBar* Ribbon, TRibbonGroup* Group);
  static void CreateApplicationTab(TShutdownMainForm5* Form, TRibbonBar* Ribbon, TParts& Parts);
  static void CreateApplicationMenu(TShutdownMainForm5* Form, TRibbonBar* Ribbon);
  // The caption button of a group opens that preference page.
  static void SetPreferencesButton(TShutdownMainForm5* Form, TRibbonGroup* Group, const QString& Hint,
                                   const QString& Tip, const QString& Page);
};
