/*
 * Describes the main window's layout to the layout manager. CreateControls lists each part as a
 * named ini text with a store and a restore function, and BeginApply and EndApply bracket an apply
 * with a ribbon update. Pane settings go to and from the ini through a snapshot of the live
 * window. AfterLoad and AfterInitialLoad resync menu checks, the skin chooser, group captions and
 * the starting view after a layout is applied. Splitter pane sizes pass through a keeper object
 * that holds sizes set before the window is first shown and applies them on the splitter's first
 * Show event.
 */
#include "TShutdownLayoutRecord_Unit.h"

#include <QAction>
#include <QBuffer>
#include <QEvent>
#include <QSplitter>

#include <algorithm>
#include <functional>
#include <map>

#include "BaseScheduler_Frame.h"
#include "ShutdownMain_Form.h"
#include "SkinChooser_Unit.h"
#include "ShutdownScheduler_Frame.h"
#include "TApplicationLog_Frame.h"
#include "TTaskExecutionResults_Frame.h"
#include "widgets/DockSite.h"
#include "widgets/Grid.h"
#include "widgets/NavBar.h"
#include "widgets/RibbonBar.h"

namespace {

// The sizes the window is designed with, for panes not yet laid out.
constexpr int kDesignedGroupingHeight = 150;
constexpr int kDesignedQueueWidth = 185;

// Of finds an existing keeper among the splitter's children by this object name, so repeated size
// calls reuse one keeper per splitter instead of making another.
const QString kKeeperName = QStringLiteral("paneSizeKeeper");

// Keeps the pane sizes asked for before a splitter is first laid out, and
// applies them when it shows.
class TPaneSizeKeeper : public QObject {
 public:
  // The keeper is parented to the splitter and dies with it. A splitter that is already visible
  // counts as laid out, so its sizes apply at once rather than being held.
  explicit TPaneSizeKeeper(QSplitter* Splitter) : QObject(Splitter), FSplitter(Splitter) {
    setObjectName(kKeeperName);
    FLaidOut = Splitter->isVisible();
    // The filter lets the keeper see the splitter's first Show event, when the held sizes are
    // flushed.
    Splitter->installEventFilter(this);
  }

  static TPaneSizeKeeper* Of(QSplitter* Splitter) {
    for (QObject* child : Splitter->children())
      if (child->objectName() == kKeeperName)
        if (auto* keeper = dynamic_cast<TPaneSizeKeeper*>(child)) return keeper;
    return new TPaneSizeKeeper(Splitter);
  }

  // Example: before layout, with SetSize(1, 185) called earlier, Size(1, 150) gives 185 and
  // Size(0, 150) gives 150. After layout, the splitter's real size is read, and an index past its
  // panes gives Designed.
  int Size(int Index, int Designed) const {
    if (FLaidOut) {
      const QList<int> sizes = FSplitter->sizes();
      return Index < sizes.size() ? sizes[Index] : Designed;
    }
    const auto it = FPending.find(Index);
    return it != FPending.end() ? it->second : Designed;
  }

  void SetSize(int Index, int Size) {
    // A negative size is ignored and leaves both the applied and any held size unchanged.
    if (Size < 0) return;
    if (FLaidOut)
      Apply(Index, Size);
    else
      FPending[Index] = Size;
  }

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    // Only the first Show flushes held sizes, in ascending index order because the map is ordered.
    // Later Show events change nothing.
    if (Watched == FSplitter && Event->type() == QEvent::Show && !FLaidOut) {
      FLaidOut = true;
      for (const auto& [index, size] : FPending) Apply(index, size);
      FPending.clear();
    }
    // Returning false lets the splitter go on handling its own Show event.
    return false;
  }

 private:
  // Pane Index takes Size; the difference goes to the first other pane.
  void Apply(int Index, int Size) {
    QList<int> sizes = FSplitter->sizes();
    if (Index < 0 || Index >= sizes.size() || sizes.size() < 2) return;
    // Example: with sizes {200, 500}, Apply(1, 185) makes other 0 and total 700, so pane 1 gets
    // 185 and pane 0 gets 515. A Size above 700 is clamped to 700 and leaves pane 0 at zero. Panes
    // beyond these two keep their sizes.
    const int other = Index == 0 ? 1 : 0;
    const int total = sizes[Index] + sizes[other];
    sizes[Index] = std::min(Size, total);
    sizes[other] = total - sizes[Index];
    FSplitter->setSizes(sizes);
  }

  QSplitter* FSplitter;
  bool FLaidOut = false;
  std::map<int, int> FPending;
};

// The splitter a pane lies in and its index there.
QSplitter* SplitterOf(QWidget* Pane, int& Index) {
  // Index becomes -1 and the result null when the pane is null, its parent is not a splitter, or
  // the splitter does not list it.
  auto* splitter = Pane ? qobject_cast<QSplitter*>(Pane->parentWidget()) : nullptr;
  Index = splitter ? splitter->indexOf(Pane) : -1;
  return Index >= 0 ? splitter : nullptr;
}

// A part held as the text its control writes to a stream.
std::unique_ptr<TBaseLayoutControl> StreamPart(const char* Name, const char* File,
                                               std::function<void(QIODevice*)> Store,
                                               std::function<void(QIODevice*)> Restore) {
  // Store writes into a fresh in-memory buffer whose bytes become the ini text. Restore reads
  // through a buffer over a copy of the text, because QBuffer needs a non-const QByteArray to
  // wrap.
  return std::make_unique<TIniTextLayoutControl>(
      QLatin1String(Name), QLatin1String(File),
      [Store] {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        Store(&buffer);
        return buffer.data();
      },
      [Restore](const QByteArray& Text) {
        QByteArray copy = Text;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        Restore(&buffer);
      });
}

// A null panel counts as not shown, so callers need no null check of their own.
bool Shown(const TDockPanel* Panel) { return Panel && Panel->DockingState() != TDockingState::Hidden; }

}  // namespace

TShutdownMainForm5* TShutdownLayoutRecord::Form() const {
  // The result is null when the record has no manager or the manager's main form is not this
  // window class, and every hook below then returns without doing anything.
  return Manager() ? qobject_cast<TShutdownMainForm5*>(Manager()->MainForm()) : nullptr;
}

int TShutdownLayoutRecord::PaneSize(QSplitter* Splitter, int Index, int Designed) {
  // Without a splitter the designed size is returned. With one, Of makes the splitter's keeper on
  // first use.
  return Splitter ? TPaneSizeKeeper::Of(Splitter)->Size(Index, Designed) : Designed;
}

void TShutdownLayoutRecord::SetPaneSize(QSplitter* Splitter, int Index, int Size) {
  if (Splitter) TPaneSizeKeeper::Of(Splitter)->SetSize(Index, Size);
}

// Five parts are always listed, plus the MAC address grid. The machine queue is added only when
// the schedule frame is the shutdown scheduler with a queue view, and the two result parts only
// when the results frame exists, so the list holds six to nine parts.
void TShutdownLayoutRecord::CreateControls(TLayoutControlList& List) {
  TShutdownMainForm5* form = Form();
  if (!form) return;
  auto* scheduler = qobject_cast<TShutdownSchedulerFrame*>(form->FSchedulerFrame);
  TTaskExecutionResultsFrame* results = form->FResultsFrame;
  // The docking state must leave every pane in the window; else the
  // state from before is put back.
  TDockSite* site = form->FDockSite;
  List.push_back(std::make_unique<TIniTextLayoutControl>(
      QStringLiteral("Docking Manager"), QStringLiteral("DockManager.ini"), [site] { return site->SaveState(); },
      [site](const QByteArray& Text) {
        // The validity check runs on the site after the restore, so a text that restores but
        // leaves panels missing is still reported, by throwing ELayoutError.
        site->RestoreState(Text);
        if (!site->AreDockPanelsValid()) throw ELayoutError(QStringLiteral("Docking Manager layout is damaged."));
      }));
  TApplicationLogFrame* log = form->FLogFrame;
  List.push_back(StreamPart(
      "Application Log", "ApplicationLog.ini", [log](QIODevice* Stream) { log->StoreToStream(Stream); },
      [log](QIODevice* Stream) { log->RestoreFromStream(Stream); }));
  TNavBar* navBar = form->FNavBar;
  List.push_back(std::make_unique<TIniTextLayoutControl>(
      QStringLiteral("Navigation Bar"), QStringLiteral("NavigationBars.ini"), [navBar] { return navBar->SaveState(); },
      [navBar](const QByteArray& Text) {
        // EndUpdate runs on both the normal and the exception path, so a failed restore does not
        // leave the navigation bar frozen. Groups without a control are removed only after a
        // restore succeeds.
        navBar->BeginUpdate();
        try {
          navBar->RestoreState(Text);
        } catch (...) {
          navBar->EndUpdate();
          throw;
        }
        navBar->EndUpdate();
        navBar->RemoveGroupsWithoutControl();
      }));
  // The ribbon's groups keep their built-in content; the stored state is
  // laid over the ribbon as built.
  TRibbonBar* ribbon = form->FRibbon;
  List.push_back(std::make_unique<TIniTextLayoutControl>(
      QStringLiteral("Bar Manager"), QStringLiteral("ToolBars.ini"), [ribbon] { return ribbon->SaveState(); },
      [ribbon](const QByteArray& Text) {
        // Parsing happens before BeginUpdate, so anything Parse throws leaves the ribbon
        // untouched.
        const TLayoutIni layout = TLayoutIni::Parse(Text);
        ribbon->BeginUpdate();
        try {
          // Resetting first means items that the stored text does not mention come back as built,
          // instead of keeping the previous layout's state.
          ribbon->ResetToDefaults();
          ribbon->ApplyLayout(layout);
        } catch (...) {
          ribbon->EndUpdate();
          throw;
        }
        ribbon->EndUpdate();
      }));
  TBaseSchedulerFrame* frame = form->FSchedulerFrame;
  List.push_back(StreamPart(
      "Scheduler", "Scheduler.ini", [frame](QIODevice* Stream) { frame->SaveToStream(Stream); },
      [frame](QIODevice* Stream) { frame->LoadFromStream(Stream); }));
  // When there is no machine queue view, the part is left out of the list rather than saved empty.
  if (scheduler && scheduler->MachineQueueView()) {
    TcxGridTableView* queue = scheduler->MachineQueueView();
    List.push_back(StreamPart(
        "Machine Queue", "MachineQueue.ini", [queue](QIODevice* Stream) { queue->StoreToStream(Stream); },
        [queue](QIODevice* Stream) { queue->RestoreFromStream(Stream); }));
  }
  if (results) {
    List.push_back(StreamPart(
        "Last Task Result", "LastExecutionResults.ini",
        [results](QIODevice* Stream) { results->SaveLastResultViewToStream(Stream); },
        [results](QIODevice* Stream) { results->LoadLastResultViewFromStream(Stream); }));
    List.push_back(StreamPart(
        "All Task Results", "AllExecutionResults.ini",
        [results](QIODevice* Stream) { results->SaveAllResultsViewToStream(Stream); },
        [results](QIODevice* Stream) { results->LoadAllResultsViewFromStream(Stream); }));
  }
  // The MAC address grid keeps its filter with its layout.
  TcxGridTableView* machines = form->grMACAddressView;
  // The filter flag is set when the list is built, ahead of any store or restore through this
  // part.
  machines->SetStoreFilter(true);
  List.push_back(StreamPart(
      "Machines View", "MachinesView.ini", [machines](QIODevice* Stream) { machines->StoreToStream(Stream); },
      [machines](QIODevice* Stream) { machines->RestoreFromStream(Stream); }));
}

void TShutdownLayoutRecord::BeginApply() {
  // Holds ribbon updates for the whole apply of every part. The Bar Manager part brackets its own
  // restore inside this as well.
  if (TShutdownMainForm5* form = Form()) form->FRibbon->BeginUpdate();
}

void TShutdownLayoutRecord::EndApply() {
  if (TShutdownMainForm5* form = Form()) form->FRibbon->EndUpdate();
}

TLayoutPaneSettings TShutdownLayoutRecord::PaneSettingsOf(TShutdownMainForm5* Form) {
  TLayoutPaneSettings settings;
  int index = -1;
  // The grouping pane is looked up by object name; if it is absent or not in a splitter, the
  // designed 150 is reported.
  QSplitter* grouping = SplitterOf(Form->findChild<QWidget*>(QStringLiteral("pnlCustomGrouping")), index);
  settings.GroupingHeight = PaneSize(grouping, index, kDesignedGroupingHeight);
  // The queue width is the scheduler controls panel's size in its splitter, or 185 when that is
  // unknown.
  QSplitter* queue = SplitterOf(Form->FSchedulerFrame->SchedulerControlsPanel(), index);
  settings.QueueWidth = PaneSize(queue, index, kDesignedQueueWidth);
  settings.TaskDetailsVisible = Form->FSchedulerFrame->GetShowDetailsPane();
  settings.LogWrapMessages = Form->FLogFrame->GetWrapText();
  settings.LogShowDetailsPane = Form->FLogFrame->GetShowDetailsPane();
  // Without a results frame, the two results fields keep the TLayoutPaneSettings defaults.
  if (TTaskExecutionResultsFrame* results = Form->FResultsFrame) {
    settings.ResultsWrapMessages = results->GetWrapMessages();
    settings.ResultsShowDetailsPane = results->GetShowDetailsPane();
  }
  return settings;
}

// Applies the same values that PaneSettingsOf reads. The two sizes go through the keeper, so
// before the first show they wait until their splitter appears.
void TShutdownLayoutRecord::ApplyPaneSettings(TShutdownMainForm5* Form, const TLayoutPaneSettings& Settings) {
  int index = -1;
  QSplitter* grouping = SplitterOf(Form->findChild<QWidget*>(QStringLiteral("pnlCustomGrouping")), index);
  SetPaneSize(grouping, index, Settings.GroupingHeight);
  QSplitter* queue = SplitterOf(Form->FSchedulerFrame->SchedulerControlsPanel(), index);
  SetPaneSize(queue, index, Settings.QueueWidth);
  Form->FSchedulerFrame->SetShowDetailsPane(Settings.TaskDetailsVisible);
  Form->FLogFrame->SetWrapText(Settings.LogWrapMessages);
  Form->FLogFrame->SetShowDetailsPane(Settings.LogShowDetailsPane);
  if (TTaskExecutionResultsFrame* results = Form->FResultsFrame) {
    results->SetWrapMessages(Settings.ResultsWrapMessages);
    results->SetShowDetailsPane(Settings.ResultsShowDetailsPane);
  }
}

void TShutdownLayoutRecord::ReadCustomSettings(const TLayoutIni& Ini) {
  TShutdownMainForm5* form = Form();
  if (!form) return;
  // Missing sizes keep the current ones.
  TLayoutPaneSettings settings = PaneSettingsOf(form);
  settings.Read(Ini);
  ApplyPaneSettings(form, settings);
}

void TShutdownLayoutRecord::WriteCustomSettings(TLayoutIni& Ini) {
  if (TShutdownMainForm5* form = Form()) PaneSettingsOf(form).Write(Ini);
}

void TShutdownLayoutRecord::AfterLoad() {
  TShutdownMainForm5* form = Form();
  if (!form) return;
  // Each pane's Show/Hide action is checked to match whether the restored docking left that pane
  // visible, and a pane without an action is skipped.
  for (TDockPanel* pane : {form->dpNetwork, form->dpMACAddrView, form->dpApplicationLog, form->dpProgressInfo,
                           form->dpTaskExecutionResults})
    if (QAction* item = form->ShowItemOf(pane)) item->setChecked(Shown(pane));
  // The task details action is made to follow the scheduler frame's details pane as it stands
  // after the restore.
  form->Action(QStringLiteral("aiHideShowTaskDetailsPane"))->setChecked(form->FSchedulerFrame->GetShowDetailsPane());
  // The log panel is raised only when the restored docking shows it.
  if (Shown(form->dpApplicationLog)) form->dpApplicationLog->raise();
  // The skin chooser is filled again, from the libraries loaded now.
  if (TSkinChooser* skins = form->SkinChooser()) skins->Build();
  // The groups' captions, the Show group's naming both of its uses.
  static const std::pair<const char*, const char*> captions[] = {
      {"GroupNetwork", "Network"},       {"GroupAlternateCredentials", "Alternate Credentials"},
      {"GroupLayout", "Layout"},         {"GroupWindow", "Show/Hide"},
      {"GroupLiveUpdate", "  Update"},   {"GroupSkins", "Skins"},
      {"GroupInformation", "Information"}, {"GroupShutdownActions", "Remote Actions"},
      {"GroupSchedulerNavigation", "Navigation"}, {"GroupServerManagement", "Server Management"}};
  // Groups are found on the ribbon by object name, and a missing group is skipped. Setting the
  // captions after each load replaces whatever captions the loaded state carried.
  for (const auto& [name, caption] : captions)
    if (auto* group = form->FRibbon->findChild<TRibbonGroup*>(QLatin1String(name)))
      group->SetCaption(QString::fromLatin1(caption));
}

// Sets a starting view after the initial load: the log panel forward when shown, the first ribbon
// tab, and the first navigation group.
void TShutdownLayoutRecord::AfterInitialLoad() {
  TShutdownMainForm5* form = Form();
  if (!form) return;
  if (Shown(form->dpApplicationLog)) form->dpApplicationLog->raise();
  const QList<TRibbonTab*> tabs = form->FRibbon->Tabs();
  // An empty tab list, or a first tab that is not visible, leaves the active tab as the restored
  // state set it.
  if (!tabs.isEmpty() && form->FRibbon->IsTabVisible(tabs.first())) form->FRibbon->SetActiveTab(tabs.first());
  form->FNavBar->SetActiveGroupIndex(0);
}
