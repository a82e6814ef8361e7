// The main window's commands, declared once: each row of the table gives a
// command's action name, caption, hint, picture, screen tip, category,
// shortcut, what it runs and when it is enabled. The actions are made from
// the table, and the ribbon, the application menu, the context menus and
// the tray menu place them by name.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <vector>

class QAction;
class QMenu;
class TRibbonButton;
class TAbstractCommand;
class TAbstractRunnable;
class TShutdownMainForm5;

// When a command is enabled. The window computes a TCommandState as its
// connection, queues, databases or views change, and each command follows
// its rule; Always and Updater commands are left as they are.
enum class TCommandEnabling {
  Always,
  // The server may be connected or disconnected now.
  ServerControl,
  // Connected, with no queue busy.
  ConnectedIdle,
  // Connected, a data database open, no queue busy.
  Ready,
  // Ready, with the machine tree group shown.
  ReadyOnMachineTree,
  // Ready on the machine tree (or on the MAC grid), and the current view can
  // remove, show properties or retrieve MAC addresses.
  ViewCanRemove,
  ViewCanShowProperties,
  ViewCanRetrieveMACAddress,
  // The MAC grid shows rows.
  MACRows,
  // Off while the update wizard shows.
  Updater,
};

struct TCommandState {
  bool ServerControllable = false;
  bool ConnectedIdle = false;
  bool Ready = false;
  bool MachineTree = false;
  // The current view may run its commands.
  bool ViewReady = false;
  bool CanRemove = false;
  bool CanShowProperties = false;
  bool CanRetrieveMACAddress = false;
  bool MACRows = false;
};

// Whether a command of that rule is enabled in that state; an Always or
// Updater rule answers true.
bool IsCommandEnabled(TCommandEnabling Rule, const TCommandState& State);

// What a command's action is made with, besides its texts.
enum TCommandFlag : unsigned {
  cfCheckable = 1,
  cfChecked = 2,
  cfHidden = 4,
  cfBold = 8,
  // The ribbon's tag 1: a ribbon button shows it without its arrow.
  cfRibbonTag = 16,
};

struct TMainWindowCommand {
  const char* Name;
  // Empty for a remote action: its action type's name.
  const char* Caption;
  // Empty: the caption.
  const char* Hint;
  const char* Category;
  // The picture without its size ("BASEAPP_Help_"); empty: none.
  const char* Picture;
  // The screen tip's name; empty: none.
  const char* Tip;
  QKeySequence Shortcut;
  TCommandEnabling Enabling;
  unsigned Flags;
  // The action type a remote-action command runs, in the action's property
  // "ActionType"; -1 for the other commands.
  int ActionType;
  // What the command runs when triggered; Checked is the action's new
  // checked state.
  void (*Run)(TShutdownMainForm5& Form, QAction& Item, bool Checked);
};

class TMainWindowCommands {
 public:
  // Every command of the main window, in the order the actions are made.
  static const std::vector<TMainWindowCommand>& Table();
  // The row of that name, or null.
  static const TMainWindowCommand* Find(const QString& Name);

  // Makes the action of every row on Form (named after the command, in the
  // form's action list so that shortcuts work anywhere in it) and connects
  // it to what it runs.
  static void CreateActions(TShutdownMainForm5* Form);
  // Enables the actions of Form by their rules: those that follow the
  // connection, queues, databases and views.
  static void Enable(TShutdownMainForm5* Form, const TCommandState& State);
  // Enables the commands of the ServerControl rule.
  static void EnableServerControl(TShutdownMainForm5* Form, bool Enabled);

  // The caption of a remote action type, or empty for an invalid one.
  static QString ActionName(int ActionType);

  // A command for the operations queue, a runnable for the threads; each is
  // deleted when its manager is gone.
  static void Queue(TAbstractCommand* Command);
  static void Start(TAbstractRunnable* Runnable);

  // Before the remote-action drop-down opens from Button: its two entries
  // take the button's action type, texts and tips.
  static void RemoteActionsOpening(TShutdownMainForm5& Form, TRibbonButton* Button, QMenu* Menu);
  // Once connected: without an open server database, offers to open one;
  // then looks for updates when that is due.
  static void CheckDatabase(TShutdownMainForm5& Form);

 private:
  // The table's rows, in parts.
  static std::vector<TMainWindowCommand> NetworkCommands();
  static std::vector<TMainWindowCommand> HelpCommands();
  static std::vector<TMainWindowCommand> ViewCommands();
  static std::vector<TMainWindowCommand> PaneCommands();
  static std::vector<TMainWindowCommand> ShutdownAndServerCommands();
  static std::vector<TMainWindowCommand> TrayCommands();
  static std::vector<TMainWindowCommand> RemoteActionCommands();

  // What the commands run.
  static void RunRemoteAction(TShutdownMainForm5& Form, QAction& Item, bool Checked);
  static void ExecuteRemoteAction(int ActionType);
  static void ScheduleRemoteAction(TShutdownMainForm5& Form);
  static void ServerConnection(TShutdownMainForm5& Form, QAction& Item, bool Checked);
  static void RemoveSelected(TShutdownMainForm5& Form, QAction& Item, bool Checked);
  static void ClearAll(TShutdownMainForm5& Form, QAction& Item, bool Checked);
  static void RetrieveMACAddress(TShutdownMainForm5& Form, QAction& Item, bool Checked);
  static void ShowProperties(TShutdownMainForm5& Form, QAction& Item, bool Checked);
  static void CleanUp(TShutdownMainForm5& Form, QAction& Item, bool Checked);
  static void HideWhenMinimized(TShutdownMainForm5& Form, QAction& Item, bool Pressed);
};
