// The main window's status bar: the status text, the schedule's views and
// zoom, the progress of the current work and the task management button.
#pragma once

class QAction;
class QLabel;
class QMainWindow;
class QProgressBar;
class QSlider;
class QWidget;
class TAbstractProgressMonitor;
class TBaseSchedulerFrame;

class TMainWindowStatusBar {
 public:
  struct TParts {
    QLabel* Text;
    QProgressBar* Progress;
  };
  // Fills Form's status bar; ShowTaskManager opens the task management, and
  // the schedule's view commands come from Scheduler when there is one.
  static TParts Create(QMainWindow* Form, QAction* ShowTaskManager, TBaseSchedulerFrame* Scheduler);

  // The progress of the work under Root, or "Done" without any.
  static void ShowProgress(const TParts& Parts, TAbstractProgressMonitor* Root);

 private:
  static QSlider* CreateZoomLevelBar(QAction* ZoomLevel, TBaseSchedulerFrame* Scheduler, QWidget* Parent);
};
