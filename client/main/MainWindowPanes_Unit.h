// The main window's panes: the network pane (the machine trees and the
// alternate credentials in a navigation bar), the MAC address pane, the
// panels that hold the frames, and the dock panels around them.
#pragma once

#include <QString>

class QWidget;
class TAlternateCredentialsFrame;
class TApplicationLogFrame;
class TOperationsProgressFrame;
class TShutdownSchedulerFrame;
class TTaskExecutionResultsFrame;
class TDockPanel;
class TNavBar;
class TShutdownMainForm5;
class TcxGrid;
class TcxGridTableView;
class TcxVirtualTreeList;

class TMainWindowPanes {
 public:
  struct TNetworkPane {
    QWidget* Panel;
    TNavBar* NavBar;
    TcxVirtualTreeList* Network;
    TcxVirtualTreeList* CustomGrouping;
    TAlternateCredentialsFrame* Credentials;
  };
  // The network pane: the machine tree group (network browser over the
  // custom grouping) and the alternate credentials group.
  static TNetworkPane CreateNetworkPane(QWidget* Form);

  struct TMACAddressPane {
    QWidget* Panel;
    TcxGrid* Grid;
    TcxGridTableView* View;
  };
  // The MAC address pane: the machines with their addresses, grouped by
  // whether the address is known, under a bar with the grid's commands.
  // Changes of the rows or columns update Form's commands.
  static TMACAddressPane CreateMACAddressPane(TShutdownMainForm5* Form);

  struct TFramePanes {
    QWidget* ResultsPanel;
    QWidget* ProgressPanel;
    QWidget* LogPanel;
    QWidget* SchedulePanel;
    // Null without an execution results manager.
    TTaskExecutionResultsFrame* Results;
    TOperationsProgressFrame* Progress;
    TApplicationLogFrame* Log;
    TShutdownSchedulerFrame* Schedule;
  };
  // The panels of the task execution results, the task management, the
  // application log and the schedule, each with its frame; the schedule
  // frame is made.
  static TFramePanes CreateFramePanes(QWidget* Form);

  // A dock panel of Form around Source.
  static TDockPanel* CreateDockPanel(TShutdownMainForm5* Form, QWidget* Source, const QString& Name,
                                     const QString& Text, int Picture);

  // The command that shows or hides the dock panel of that name; empty for
  // the schedule's, which always shows.
  static QString ShowCommandOf(const QString& Pane);
  // Closes a shown dock panel, or shows and activates a hidden one.
  static void Toggle(TDockPanel* Panel);

 private:
  // An empty panel of Form of that name, which Fill gives its frame.
  static QWidget* NewPanel(QWidget* Form, const QString& Name);
  // Puts Frame, named Name, into Panel; a null Frame leaves it empty.
  static void Fill(QWidget* Panel, QWidget* Frame, const QString& Name);
};
