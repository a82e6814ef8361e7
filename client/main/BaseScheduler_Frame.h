// The schedule view of the main window without what belongs to tasks: the
// calendar bound to the client's schedule, five view modes around an anchor
// date, six zoom levels, paging, the menus that create, open, delete, run
// and restore tasks, the status panel that describes the selection, hints,
// and the view settings the window layouts keep.
//
// Paging, view changes and status counting depend only on the calendar's
// shown days. Main thread only.
#pragma once

#include <QFrame>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

#include "TStatusPanel_Unit.h"
#include "scheduler/SchedulerStorage.h"
#include "widgets/ImageList.h"
#include "widgets/SchedulerControl.h"
#include "widgets/SchedulerRecurrenceSelection.h"
#include "widgets/SkinData.h"

class QAction;
class QIODevice;
class QMenu;
class QSplitter;
class TClientScheduleManager;
class TLayoutIni;
class TSchedulerDateNavigator;

// View modes (ActiveView).
constexpr int svDay = 0;
constexpr int svWorkWeek = 1;
constexpr int svWeek = 2;
constexpr int svMonth = 3;
constexpr int svTimeLine = 4;

// One zoom level: the Day view's minutes per row, the time line's pixels
// per hour and the ruler action that is checked.
struct TSchedulerZoomLevel {
  int TimeScale;
  int UnitWidth;
  const char* RulerCaption;
};
extern const TSchedulerZoomLevel SchedulerZoomLevels[6];

// The rich text of a task's hint: Caption with " (Location)" when the
// trimmed Location is not empty as the bold title, then Text; with an empty
// (trimmed) Text the title alone, bold. Every part is escaped.
QString SchedulerEventHintHtml(const QString& Caption, const QString& Location, const QString& Text);

// The object name of a frame action: the letters and digits of its caption.
QString SchedulerActionName(const QString& Caption);

class TBaseSchedulerFrame : public QFrame, private TSchedulerStorageListener {
  Q_OBJECT
  friend class TSchedulerFrameCommands;

 public:
  // Bound to the storage of Manager (the console's manager by default).
  explicit TBaseSchedulerFrame(QWidget* Owner = nullptr, TClientScheduleManager* Manager = nullptr);
  ~TBaseSchedulerFrame() override;

  // The steps of creation that derived frames take part in: the status
  // panel is attached, the actions and the status are brought up to date.
  // The window that makes the frame calls it once.
  void Create();

  TSchedulerControl* Scheduler() const { return FScheduler; }
  TSchedulerDateNavigator* DateNavigator() const { return FNavigator; }
  TStatusPanel* GetStatusPanel() const { return FStatusPanel; }
  QWidget* SchedulerControlsPanel() const { return FSchedulerControls; }
  QMenu* EventMenu() const { return FEventMenu; }
  QMenu* ContentMenu() const { return FContentMenu; }
  QMenu* TimeRulerMenu() const { return FTimeRulerMenu; }
  // An action by its object name (the letters and digits of its caption).
  QAction* Action(const QString& Name) const;

  int GetAnchorDate() const { return FAnchorDate; }
  void SetAnchorDate(int Day) { FAnchorDate = Day; }
  int GetActiveView() const { return FActiveView; }
  int GetZoomLevel() const { return FZoomLevel; }
  int GetPopupDate() const { return FPopupDate; }
  bool IsNavigating() const { return FNavigating; }

  void SetZoomLevel(int Level);
  void ChangeView(int View);
  // Enables the frame's commands by the selection, the view and the data.
  virtual void UpdateActions();
  void ShowWorkWeek(int Date);
  // Forward (+1) or Backward (-1).
  void Page(int Direction);
  void RefreshStatus();
  // The one selected task, or none.
  TcxSchedulerEvent* SelectedTask() const;
  void OpenTaskEditor(TcxSchedulerEvent* Event, bool EditSeries);
  // Goes to the task's start, selects it and makes it visible.
  void SelectTask(TcxSchedulerEvent* Event);
  void SetContentColor(const QColor& Color);
  // A colour as the settings keep it (0x00BBGGRR); clDefault or any other
  // value that is no such colour gives the skin's content colour.
  void SetContentColor(TColor Color);
  bool GetShowDetailsPane() const;
  void SetShowDetailsPane(bool Show);
  // The question before a machine-queue change of Event: false to stop;
  // OccurrenceOnly tells whether only this occurrence changes.
  bool AskOccurrenceOrSeries(TcxSchedulerEvent* Event, TRecurrenceSelectionMode Mode, bool& OccurrenceOnly);

  // Layouts: the calendar's section, then "[Additional]" with "ZoomLevel"
  // and "ActiveView"; the stream form is the same text. A damaged layout
  // raises ELayoutError before anything changes.
  void SaveToStream(QIODevice* Stream) const;
  void LoadFromStream(QIODevice* Stream);
  void SaveToIniFile(const QString& FileName) const;
  void LoadFromIniFile(const QString& FileName);

  // Called with (old view, new view) before ActiveView changes.
  std::function<void(int OldView, int NewView)> OnViewChanged;
  // The task editor (EditTask unless replaced).
  std::function<void(TcxSchedulerEvent* Event, bool EditSeries)> OnEditTask;
  // The go-to-date dialog with the date and view it starts from; true on OK
  // with the chosen ones ("Go To Date" unless replaced).
  std::function<bool(TSchedulerControl* Scheduler, int& Date, int& View)> OnGoToDate;

 signals:
  void ZoomLevelChanged(int Level);

 protected:
  virtual void GetStatusInfo(TSchedulerControl* Control, int& ImageIndex, QList<TStatusPanelInfoRecord>& Records,
                             QString& Subtitle, QString& Title);
  virtual void AttachPanels(TStatusPanel* Panel);
  virtual void DetachPanels(TStatusPanel* Panel);
  virtual void StorageEventModified();
  virtual void SelectionChanged();
  // Whether the client's data database is open.
  virtual bool IsDataDatabaseOpen() const;

  bool eventFilter(QObject* Watched, QEvent* Event) override;

  TClientScheduleManager* Manager() const { return FManager; }
  // A frame action named by the letters and digits of its caption, in the
  // category (a menu or bar) it belongs to.
  QAction* AddAction(const QString& Caption, const QString& Category, std::function<void()> Run);
  TImageList EventStatusImages{40, 40};
  bool StatusUpdateSuspended = false;

 private:
  // Once per change of the storage (an added, changed or deleted task, or
  // an outermost update bracket).
  void StorageChanged(TcxSchedulerStorage*) override { StorageEventModified(); }

  void CreateControls();
  void SetViewState(int View);
  void SyncNavigator();
  QList<TcxSchedulerEvent*> SelectedInReverse() const;
  void PostSelectionChanged();
  void SchedulerContextMenu(const QPoint& Position, const TSchedulerHitInfo& Hit);
  void NavigatorSelectionChanged(int First, int Last);
  void NavigationButtonClicked(int Interval, bool& Handled);
  void EventsDragged(const QList<TSchedulerDraggedEvent>& Events, bool Copy);
  void NewTask(bool Recurring);
  void GoToThisDay();
  void GoToToday();
  void GoToDate();
  void DeleteTasks();
  void RestoreDefaultState();
  bool ShowEventHint(TcxSchedulerEvent* Event, const QString& Text, const QPoint& Global);
  void ApplyLayout(const TLayoutIni& Ini);
  TLayoutIni LayoutOf() const;
  int Today() const;

  TClientScheduleManager* FManager;
  TcxSchedulerStorage* FStorage = nullptr;
  TSchedulerControl* FScheduler;
  TSchedulerDateNavigator* FNavigator;
  TStatusPanel* FStatusPanel;
  QWidget* FSchedulerControls;
  QSplitter* FSplitter;
  QMenu* FEventMenu = nullptr;
  QMenu* FContentMenu = nullptr;
  QMenu* FTimeRulerMenu = nullptr;
  QHash<QString, QAction*> FActions;
  TImageList FEventImages{17, 17};

  int FAnchorDate = 0;
  int FActiveView = svDay;
  int FZoomLevel = 1;
  int FPopupDate = 0;
  bool FNavigating = false;
  bool FSelectionPosted = false;
  bool FCreated = false;
};

// The schedule view of the window that shows the client's schedule, which
// that window registers (null to withdraw it); work that ends on another
// thread selects the tasks it made there. Main thread only.
void RegisterScheduleView(TBaseSchedulerFrame* View);
TBaseSchedulerFrame* RegisteredScheduleView();
