/*
 * Fills the main window's status bar. An eliding status label stretches on the left, and the
 * schedule's view buttons and the progress group sit on the right as permanent widgets. The zoom
 * level is a slider kept in step with the scheduler frame in both directions. Create returns the
 * label and the progress bar, which ShowProgress later updates from the root progress monitor.
 */
#include "MainWindowStatusBar_Unit.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>

#include "BaseScheduler_Frame.h"
#include "TEllipsisLabel_Unit.h"
#include "TProgressManager_Unit.h"

TMainWindowStatusBar::TParts TMainWindowStatusBar::Create(QMainWindow* Form, QAction* ShowTaskManager,
                                                          TBaseSchedulerFrame* Scheduler) {
  // A long status text gives way to the view buttons and the progress: it
  // ends in an ellipsis instead of pushing them out of the bar.
  auto* text = new TEllipsisLabel(QStringLiteral("Done"), Form);
  text->setObjectName(QStringLiteral("stStatusText"));
  text->setProperty("uiAutomationElided", true);
  // With a minimum of the width of "Done", the idle text never elides.
  text->setMinimumWidth(text->fontMetrics().horizontalAdvance(QStringLiteral("Done")));
  text->resize(500, text->height());
  // A stretch of 1 gives the label the spare width of the bar.
  Form->statusBar()->addWidget(text, 1);
  auto* progressGroup = new QWidget(Form);
  progressGroup->setObjectName(QStringLiteral("GroupStatusBar"));
  auto* layout = new QHBoxLayout(progressGroup);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* progress = new QProgressBar(progressGroup);
  progress->setObjectName(QStringLiteral("tbProgress"));
  progress->setFixedWidth(148);
  // The range 0..100 matches the percent that ShowProgress sets.
  progress->setRange(0, 100);
  progress->setValue(0);
  // The percentage text is hidden while idle. ShowProgress turns it on only while work is in
  // progress.
  progress->setTextVisible(false);
  layout->addWidget(progress);
  auto* taskManagement = new QToolButton(progressGroup);
  taskManagement->setDefaultAction(ShowTaskManager);
  taskManagement->setToolButtonStyle(Qt::ToolButtonTextOnly);
  layout->addWidget(taskManagement);
  auto* scheduleView = new QWidget(Form);
  scheduleView->setObjectName(QStringLiteral("GroupScheduleView"));
  auto* viewLayout = new QHBoxLayout(scheduleView);
  viewLayout->setContentsMargins(0, 0, 0, 0);
  for (const char* name : {"Day", "WorkWeek", "Week", "Month", "TimeLine", "ZoomOut", "ZoomLevel", "ZoomIn"}) {
    // Without a Scheduler, or for a command the frame lacks, no button is made. With no Scheduler,
    // the view group is added empty.
    QAction* action = Scheduler ? Scheduler->Action(QLatin1String(name)) : nullptr;
    if (!action) continue;
    // The Zoom Level command shows as a slider instead of a button.
    if (qstrcmp(name, "ZoomLevel") == 0) {
      viewLayout->addWidget(CreateZoomLevelBar(action, Scheduler, scheduleView));
      continue;
    }
    auto* button = new QToolButton(scheduleView);
    button->setObjectName(action->objectName());
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    viewLayout->addWidget(button);
  }
  // Permanent widgets line up on the right in the order they are added, so the progress group is
  // the rightmost.
  Form->statusBar()->addPermanentWidget(scheduleView);
  Form->statusBar()->addPermanentWidget(progressGroup);
  return {text, progress};
}

QSlider* TMainWindowStatusBar::CreateZoomLevelBar(QAction* ZoomLevel, TBaseSchedulerFrame* Scheduler, QWidget* Parent) {
  // The schedule's zoom as a track bar: moving it sets the level, and a
  // level set elsewhere (Zoom In, the ruler menu, a layout) moves it. It is
  // enabled with the frame's Zoom Level command, by the view.
  auto* bar = new QSlider(Qt::Horizontal, Parent);
  bar->setObjectName(QStringLiteral("tbZoomLevel"));
  bar->setRange(0, 5);
  bar->setPageStep(1);
  bar->setTickPosition(QSlider::TicksBelow);
  bar->setTickInterval(1);
  bar->setFixedWidth(90);
  bar->setToolTip(ZoomLevel->toolTip());
  // The bar starts at the frame's current level and is kept enabled in step with the command by
  // the connection below.
  bar->setValue(Scheduler->GetZoomLevel());
  bar->setEnabled(ZoomLevel->isEnabled());
  QObject::connect(ZoomLevel, &QAction::changed, bar, [bar, ZoomLevel] { bar->setEnabled(ZoomLevel->isEnabled()); });
  QObject::connect(bar, &QSlider::valueChanged, Scheduler, [frame = Scheduler](int Level) {
    // The check skips a SetZoomLevel call when the frame already has that level.
    if (Level != frame->GetZoomLevel()) frame->SetZoomLevel(Level);
  });
  QObject::connect(Scheduler, &TBaseSchedulerFrame::ZoomLevelChanged, bar, [bar](int Level) {
    // Blocking the bar's signals keeps this update from flowing back through valueChanged into
    // SetZoomLevel.
    const QSignalBlocker blocker(bar);
    bar->setValue(Level);
  });
  return bar;
}

void TMainWindowStatusBar::ShowProgress(const TParts& Parts, TAbstractProgressMonitor* Root) {
  // A null Root counts as 0 percent, so Root is read below only when percent > 0.
  const double percent = Root ? Root->GetPercent() : 0;
  if (percent > 0) {
    Parts.Progress->setTextVisible(true);
    // The percent is truncated to an int, so 42.7 shows as 42. A percent of 0 or below falls to
    // the idle branch.
    Parts.Progress->setValue(int(percent));
    Parts.Text->setText(Root->GetText());
  } else {
    Parts.Text->setText(QStringLiteral("Done"));
    Parts.Progress->setValue(0);
    Parts.Progress->setTextVisible(false);
  }
}
