// Finding every window that a window of the console leads to, without a
// list of them: a step (an action triggered, a button pressed) is followed
// until the work it started has ended, and each window that shows meanwhile
// is visited. A visit reads the window (once per kind of window), walks its
// pages (a wizard's by Next, the preferences' by their list, a tab widget's
// tabs), presses in turn each of its buttons that may lead further, and
// closes it again as a person would: Escape, else its close box. Nothing is
// ever accepted: OK, Finish, Yes, Apply and the like are never pressed.
//
// A window is a visible top-level widget (a popup menu or a tool tip is
// not one) or a drop-down that floats over its window (the automation
// channel's "uiAutomationFloating"). A window that refuses to close while
// its work runs (a progress window) is closed again once the work has
// moved on; one in which no control takes the focus is read as it stands,
// without letting events run, since the work behind it may close it.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QHeaderView>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidgetAction>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "Preferences_Form.h"
#include "TOperationsManager_Unit.h"
#include "TThreadsManager_Unit.h"
#include "WizBase_Frame.h"
#include "Wizard_Form.h"
#include "widgets/RibbonGroup.h"
#include "widgets/UiAutomation.h"

namespace test {

// A window the crawl came to: its name, the road to it ("Preferences...
// > Preferences, Layouts > New"), and whether it was read there (a window
// of a kind already read is only closed again).
struct TReachedWindow {
  QString Name;
  QString Via;
  bool Read = false;
};

class TWindowCrawl {
 public:
  // Reads Window as it shows now under Name; AsItStands: without letting
  // events run first.
  using TRead = std::function<void(QWidget* Window, const QString& Name, bool AsItStands)>;

  explicit TWindowCrawl(TRead Read) : FRead(std::move(Read)) { qApp->installEventFilter(&FShows); }
  ~TWindowCrawl() { qApp->removeEventFilter(&FShows); }
  TWindowCrawl(const TWindowCrawl&) = delete;
  TWindowCrawl& operator=(const TWindowCrawl&) = delete;

  // A window the crawl starts from (the main window): it is never visited
  // as one that shows.
  void StartFrom(QWidget* Window) { FRoots.insert(Window); }

  // Runs Step and visits each window that shows until the work it started
  // (threads, queued operations, posted events) has ended and each window
  // it showed is closed again.
  void Follow(const QString& Via, const std::function<void()>& Step, int Depth = 0) {
    QList<QPointer<QWidget>> roots;
    for (QWidget* root : FRoots)
      if (root->isVisible()) roots.append(root);
    TFollowing following{OpenWindows(), {}, {}, Executers(), 0};
    const int executers = following.Executers;
    const bool busy = OperationsBusy();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { Watch(following, Via, Depth); });
    watch.start(5);
    Step();
    // The work is over once no thread or operation it started runs any
    // more and a few rounds of posted events have shown no new window.
    QElapsedTimer waited;
    waited.start();
    for (int quiet = 0; quiet < 3;) {
      const bool idle = Executers() <= executers && (busy || !OperationsBusy()) && NewWindows(following).isEmpty() &&
                        !NewMenu(following);
      if (idle) RetryClosing(following, Via, Depth);
      quiet = idle && !StillOpen(following) ? quiet + 1 : 0;
      bool round = false;
      QTimer::singleShot(0, [&round] { round = true; });
      while (!round) QApplication::processEvents(QEventLoop::AllEvents, 10);
      if (!idle) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (waited.elapsed() > kWorkLimitMs) {
        Problems.append(Via + QStringLiteral(": the work it started did not end, or a window it showed stays open"));
        break;
      }
    }
    // The windows the crawl starts from stay: a step that hides one acts.
    for (const QPointer<QWidget>& root : roots)
      if (root && !root->isVisible()) {
        Problems.append(Via + QStringLiteral(": hid ") + NameOf(root));
        root->show();
      }
  }

  // Everything Root offers, with Prepare run before each: each action on
  // a button or a bar of it (triggered as a click on it does), then the
  // drop-down menus of its buttons and the context menus of its views and
  // controls, each entry chosen from the menu as it pops up. Not triggered:
  // a state to check (a view, a pane shown) and the actions named in
  // Skipped.
  void CrawlControls(QWidget* Root, const QStringList& Skipped, const std::function<void()>& Prepare) {
    FSkipped = Skipped;
    for (QAction* found : Root->findChildren<QAction*>()) {
      QPointer<QAction> action(found);
      if (!Triggers(action) || !OnButtonOrBar(action)) continue;
      Prepare();
      if (!action || !action->isEnabled()) continue;
      Follow(Label(action->text(), action->objectName()), [action] {
        if (action) action->trigger();
      });
    }
    // The menus: where each pops up, what it offers, and each entry of it.
    Prepare();
    // A menu is explored once for what it offers (a drop-down shared by
    // several buttons offers each its own).
    QSet<QString> explored;
    const QList<TPlace> places = Places(Root);
    if (Trace())
      std::printf("%lld places under %s (visible %d, window visible %d)\n", static_cast<long long>(places.size()),
                  Root->objectName().toUtf8().constData(), Root->isVisible(), Root->window()->isVisible());
    for (const TPlace& place : places) ExploreMenu(place, Prepare, explored, 0);
  }

  std::vector<TReachedWindow> Reached;
  QStringList Problems;

 private:
  static constexpr int kMaxDepth = 5;
  static constexpr qint64 kWorkLimitMs = 120000;

  // What one Follow saw: the windows open before its step, those it
  // visited, those that refused to close.
  struct TFollowing {
    QSet<QWidget*> Before;
    QSet<QWidget*> Visited;
    QList<QPointer<QWidget>> Closing;
    int Executers = 0;
    int Ticks = 0;
  };

  // Numbers windows in the order they show.
  class TShows : public QObject {
   public:
    bool eventFilter(QObject* Object, QEvent* Event) override {
      if (Event->type() == QEvent::Show && Object->isWidgetType())
        static_cast<QWidget*>(Object)->setProperty("crawlShown", ++Count);
      if ((Event->type() == QEvent::Show || Event->type() == QEvent::Hide) && qobject_cast<QMenu*>(Object) && Trace())
        std::printf("  menu %s %s\n", Object->objectName().toUtf8().constData(),
                    Event->type() == QEvent::Show ? "shown" : "hidden");
      return false;
    }
    qint64 Count = 0;
  };

  // Where a menu pops up: a right-click on a control (at a point), or a
  // button's drop-down.
  struct TPlace {
    QPointer<QWidget> Widget;
    QPoint Point;
    bool DropDown = false;
    QString Name;
    QPointer<QDockWidget> Pane = nullptr;  // brought to the front first
    void Open() const {
      if (Pane) {
        Pane->raise();
        QApplication::processEvents();
      }
      if (!Widget) return;
      if (DropDown) {
        if (auto* ribbon = qobject_cast<TRibbonButton*>(Widget.data()))
          ribbon->DropDown();
        else if (auto* tool = qobject_cast<QToolButton*>(Widget.data()))
          tool->showMenu();
        return;
      }
      QContextMenuEvent event(QContextMenuEvent::Mouse, Point, Widget->mapToGlobal(Point));
      QApplication::sendEvent(Widget, &event);
    }
  };

  // What the watch does with a menu that pops up.
  enum class TMenuMode { None, Collect, Choose };

  bool Triggers(const QAction* Action) const {
    return Action && !Action->isSeparator() && !Action->isCheckable() && !Action->menu() &&
           !qobject_cast<const QWidgetAction*>(Action) && Action->isVisible() && !Action->objectName().isEmpty() &&
           !FSkipped.contains(Action->objectName());
  }

  // Whether a person finds Action on a button or a bar (not only in a menu).
  static bool OnButtonOrBar(const QAction* Action) {
    for (QObject* object : Action->associatedObjects())
      if (qobject_cast<QWidget*>(object) && !qobject_cast<QMenu*>(object)) return true;
    return false;
  }

  // The places under Root where a menu pops up: the rows of its views (up
  // to a dozen each), the room below them, their headers, the rows of the
  // controls that draw their own (a calendar), the controls that ask for a
  // context menu, and the buttons with a drop-down. A pane behind another's
  // tab is brought to the front first, as a click on its tab does.
  QList<TPlace> Places(QWidget* Root) const {
    QList<TPlace> places;
    QList<QDockWidget*> panes;
    for (QDockWidget* pane : Root->findChildren<QDockWidget*>())
      if (!pane->isHidden()) panes.append(pane);
    for (QDockWidget* pane : panes) {
      pane->raise();
      QApplication::processEvents();
      for (TPlace place : PlacesIn(pane, Root, panes)) {
        place.Pane = pane;
        places.append(place);
      }
    }
    places += PlacesIn(Root, Root, panes);
    return places;
  }

  // The places in Scope, leaving out those inside the panes of Panes other
  // than Scope.
  QList<TPlace> PlacesIn(QWidget* Scope, QWidget* Root, const QList<QDockWidget*>& Panes) const {
    QList<TPlace> places;
    auto name = [](const QWidget* W, const QString& Where) {
      const QWidget* named = W;
      while (named && named->objectName().isEmpty() && !named->isWindow()) named = named->parentWidget();
      return QStringLiteral("context menu of %1 at %2").arg(named ? named->objectName() : QString(), Where);
    };
    for (QWidget* widget : Scope->findChildren<QWidget*>()) {
      // A button in a menu (a ribbon's sub-menu) drops its own menu down
      // from there; everything else is used where it shows.
      const bool inMenu = qobject_cast<QMenu*>(widget->parentWidget()) != nullptr;
      if (!(widget->isVisible() || (inMenu && qobject_cast<QToolButton*>(widget))) ||
          widget->window() != (inMenu ? widget->window() : Root->window()))
        continue;
      if (std::any_of(Panes.begin(), Panes.end(),
                      [&](QDockWidget* Pane) { return Pane != Scope && Pane->isAncestorOf(widget); }))
        continue;
      if (qobject_cast<QHeaderView*>(widget)) continue;
      if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        QWidget* viewport = view->viewport();
        int bottom = 0;
        int count = 0;
        for (QModelIndex index = view->indexAt(QPoint(1, 1)); index.isValid() && count < 12; ++count) {
          const QRect rect = view->visualRect(index);
          if (rect.isEmpty()) break;
          places.append({viewport, rect.center(), false, name(view, QStringLiteral("row \"%1\"").arg(index.data().toString())), {}});
          bottom = rect.bottom();
          index = view->indexAt(QPoint(1, rect.bottom() + 2));
        }
        if (viewport->height() > bottom + 8)
          places.append({viewport, QPoint(4, viewport->height() - 3), false, name(view, QStringLiteral("empty room")), {}});
        if (auto* tree = qobject_cast<QTreeView*>(view); tree && tree->header()->isVisible())
          places.append({tree->header()->viewport(),
                         QPoint(tree->header()->sectionViewportPosition(0) + 4, tree->header()->height() / 2), false,
                         name(view, QStringLiteral("its header")), {}});
        continue;
      }
      if (auto* items = dynamic_cast<IUiAutomationItems*>(widget)) {
        for (int row = 0; row < std::min(items->AutomationRowCount(), 12); ++row)
          if (const QRect rect = items->AutomationRowRect(row); !rect.isEmpty())
            places.append({widget, rect.center(), false,
                           name(widget, QStringLiteral("row \"%1\"").arg(items->AutomationRowCells(row).value(0))), {}});
        continue;
      }
      if (auto* tool = qobject_cast<QToolButton*>(widget)) {
        auto* ribbon = qobject_cast<TRibbonButton*>(widget);
        if (ribbon ? ribbon->DropMenu() != nullptr : tool->menu() != nullptr)
          places.append({widget, QPoint(), true,
                         QStringLiteral("drop-down of %1").arg(Label(tool->text(), tool->objectName())), {}});
        continue;
      }
      if (widget->contextMenuPolicy() == Qt::CustomContextMenu ||
          (widget->contextMenuPolicy() == Qt::ActionsContextMenu && !widget->actions().isEmpty()))
        places.append({widget, widget->rect().center(), false, name(widget, QStringLiteral("its middle")), {}});
    }
    return places;
  }

  // The entries of Menu (and of its sub-menus) that the crawl chooses, by
  // their texts from the menu down.
  void CollectEntries(QMenu* Menu, const QStringList& Path) {
    for (QAction* action : Menu->actions()) {
      if (action->isSeparator() || !action->isVisible()) continue;
      const QString text = Label(action->text(), action->objectName());
      if (action->menu()) {
        CollectEntries(action->menu(), Path + QStringList{text});
        continue;
      }
      // Chosen again here even when triggered before: what it acts on is
      // where the menu popped up (a group's properties, not a machine's).
      if (!action->isEnabled() || !Triggers(action)) continue;
      FCollected.append(Path + QStringList{text});
    }
  }

  static QAction* EntryOf(QMenu* Menu, const QStringList& Path) {
    for (QAction* action : Menu->actions()) {
      if (action->isSeparator() || Label(action->text(), action->objectName()) != Path.value(0)) continue;
      if (Path.size() == 1) return action->menu() ? nullptr : action;
      if (action->menu()) return EntryOf(action->menu(), Path.mid(1));
    }
    return nullptr;
  }

  // A menu that popped up during a Follow: its entries noted, or the one
  // chosen triggered (once the menu is closed, as a click on it closes it),
  // or, when the crawl did not open it, closed again.
  void MenuShown(QMenu* Menu, const QString& Via, int Depth) {
    const TMenuMode mode = FMenuMode;
    FMenuMode = TMenuMode::None;
    if (mode == TMenuMode::Collect) {
      FCollectedMenu = Menu;
      CollectEntries(Menu, {});
      Menu->hide();
      return;
    }
    if (mode == TMenuMode::None) {
      Problems.append(Via + QStringLiteral(": a menu opened without a choice: ") + Menu->objectName());
      Menu->hide();
      return;
    }
    QPointer<QAction> entry = EntryOf(Menu, FChoice);
    Menu->hide();
    if (!entry || !entry->isEnabled()) return;
    Follow(Via + QStringLiteral(" (chosen)"),
           [entry] {
             if (entry) entry->trigger();
           },
           Depth + 1);
  }

  // The menu that pops up at Place: what it offers, then each entry chosen
  // from it as it pops up there again, Prepare run before each. A menu is
  // explored once for what it offers (a drop-down shared by several buttons
  // offers each its own), as Explored notes.
  void ExploreMenu(const TPlace& Place, const std::function<void()>& Prepare, QSet<QString>& Explored, int Depth) {
    Prepare();
    if (!Place.Widget || !Place.Widget->isEnabled()) return;
    FMenuMode = TMenuMode::Collect;
    FCollected.clear();
    FCollectedMenu = nullptr;
    Follow(Place.Name, [Place] { Place.Open(); }, Depth);
    FMenuMode = TMenuMode::None;
    if (Trace())
      std::printf("place: %s: %s\n", Place.Name.toUtf8().constData(),
                  FCollectedMenu ? QStringLiteral("%1 entries of %2")
                                       .arg(FCollected.size())
                                       .arg(FCollectedMenu->objectName())
                                       .toUtf8()
                                       .constData()
                                 : "no menu");
    if (!FCollectedMenu) return;
    QString offered = QString::number(reinterpret_cast<quintptr>(FCollectedMenu.data()));
    for (const QStringList& entry : FCollected) offered += QLatin1Char('|') + entry.join(QLatin1Char('>'));
    if (Explored.contains(offered)) return;
    Explored.insert(offered);
    const QList<QStringList> entries = FCollected;
    for (const QStringList& entry : entries) {
      Prepare();
      if (!Place.Widget) break;
      FMenuMode = TMenuMode::Choose;
      FChoice = entry;
      Follow(Place.Name + QStringLiteral(" > ") + entry.join(QStringLiteral(" > ")), [Place] { Place.Open(); }, Depth);
      FMenuMode = TMenuMode::None;
    }
  }

  // DUSKLANE_CRAWL_TRACE set: each place and what popped up there printed.
  static bool Trace() { return qEnvironmentVariableIsSet("DUSKLANE_CRAWL_TRACE"); }

  static int Executers() {
    TThreadsManager* threads = TThreadsManager::Instance();
    return threads ? threads->GetExecuterCount() : 0;
  }
  static bool OperationsBusy() {
    TOperationsManager* operations = TOperationsManager::Instance();
    return operations && operations->IsBusy();
  }

  static bool IsWindowKind(const QWidget* Widget) {
    switch (Widget->windowType()) {
      case Qt::Window:
      case Qt::Dialog:
      case Qt::Tool:
      case Qt::Sheet:
      case Qt::Drawer:
        return true;
      default:
        return false;
    }
  }

  // The windows shown now: the top-level ones and the floating drop-downs
  // inside them.
  QSet<QWidget*> OpenWindows() const {
    QSet<QWidget*> windows = FRoots;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible()) continue;
      if (IsWindowKind(top)) windows.insert(top);
      for (QWidget* child : top->findChildren<QWidget*>())
        if (child->property("uiAutomationFloating").toBool() && child->isVisible()) windows.insert(child);
    }
    return windows;
  }

  // The windows shown since the step, not yet visited: the modal one in
  // front first, then the others as they showed.
  QList<QWidget*> NewWindows(const TFollowing& Following) const {
    QList<QWidget*> fresh;
    for (QWidget* window : OpenWindows())
      if (!Following.Before.contains(window) && !Following.Visited.contains(window)) fresh.append(window);
    QWidget* modal = QApplication::activeModalWidget();
    std::sort(fresh.begin(), fresh.end(), [modal](QWidget* A, QWidget* B) {
      if ((A == modal) != (B == modal)) return A == modal;
      return A->property("crawlShown").toLongLong() < B->property("crawlShown").toLongLong();
    });
    return fresh;
  }

  // Each tick of a Follow: the windows that refused to close are tried
  // again once the work has moved on; the new ones are visited, all before
  // any is closed (the work may keep one up, a progress window, while
  // another asks), then closed.
  // A popup menu shown since the step and not yet seen to.
  static QMenu* NewMenu(const TFollowing& Following) {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible() && !Following.Before.contains(menu))
        return menu;
    return nullptr;
  }

  void Watch(TFollowing& Following, const QString& Via, int Depth) {
    if (QMenu* menu = NewMenu(Following)) {
      Following.Before.insert(menu);
      MenuShown(menu, Via, Depth);
      return;
    }
    // (and now and then besides: the work may have ended before the count
    // was taken).
    if (!Following.Closing.isEmpty() && (Executers() != Following.Executers || ++Following.Ticks % 40 == 0))
      RetryClosing(Following, Via, Depth);
    const QList<QWidget*> fresh = NewWindows(Following);
    if (fresh.isEmpty()) return;
    QList<QPointer<QWidget>> visited;
    for (QWidget* window : fresh) {
      Following.Visited.insert(window);
      visited.append(window);
      Visit(window, Via, Depth);
    }
    for (const QPointer<QWidget>& window : visited)
      if (window && !Close(window, Via + QStringLiteral(" > ") + NameOf(window), Depth)) Following.Closing.append(window);
    // Tried again once the work has moved on from here.
    Following.Executers = Executers();
  }

  void RetryClosing(TFollowing& Following, const QString& Via, int Depth) {
    const QList<QPointer<QWidget>> closing = Following.Closing;
    Following.Closing.clear();
    for (const QPointer<QWidget>& window : closing)
      if (window && window->isVisible() && !Close(window, Via + QStringLiteral(" > ") + NameOf(window), Depth))
        Following.Closing.append(window);
    Following.Executers = Executers();
  }

  static bool StillOpen(const TFollowing& Following) {
    return std::any_of(Following.Closing.begin(), Following.Closing.end(),
                       [](const QPointer<QWidget>& Window) { return Window && Window->isVisible(); });
  }

  static QString Label(QString Text, const QString& Fallback) {
    Text.remove(QLatin1Char('&'));
    Text = Text.simplified();
    return Text.isEmpty() ? Fallback : Text;
  }

  static QString NameOf(const QWidget* Window) {
    const QString title = Window->isWindow() ? Window->windowTitle().simplified() : QString();
    return title.isEmpty() ? Window->objectName() : title;
  }

  // Windows of one kind: the same class, name and title.
  static QString KindOf(const QWidget* Window) {
    return QString::fromLatin1(Window->metaObject()->className()) + QLatin1Char('|') + Window->objectName() +
           QLatin1Char('|') + NameOf(Window);
  }

  // Whether a control of Window takes the focus (by Tab).
  static bool TakesFocus(QWidget* Window) {
    for (QWidget* w : Window->findChildren<QWidget*>())
      if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(Window) && w->isEnabled()) return true;
    return false;
  }

  void Visit(QWidget* Found, const QString& Via, int Depth) {
    QPointer<QWidget> window(Found);
    const QString name = NameOf(window);
    const QString kind = KindOf(window);
    const bool first = !FKinds.contains(kind);
    FKinds.insert(kind);
    Reached.push_back({name, Via, first});
    std::printf("window: %s%s  <- %s\n", name.toUtf8().constData(), first ? "" : " (kind read before)",
                Via.toUtf8().constData());
    std::fflush(stdout);
    const QString road = Via + QStringLiteral(" > ") + name;
    if (auto* wizard = qobject_cast<TWizardForm*>(window.data()))
      WalkWizard(wizard, name, road, Depth);
    else if (!first)
      return;
    else if (!TakesFocus(window))
      FRead(window, name, true);
    else if (auto* preferences = qobject_cast<TPreferencesForm*>(window.data()))
      WalkPreferences(preferences, name, road, Depth);
    else
      WalkTabs(window, name, road, Depth);
  }

  // Reads Window as Name; what the reading's moves of the focus open is
  // visited too.
  void Read(QWidget* Window, const QString& Name, const QString& Road, int Depth) {
    QPointer<QWidget> window(Window);
    if (Trace()) std::printf("read: %s\n", Name.toUtf8().constData());
    Follow(Road + QStringLiteral(" (read)"),
           [&] {
             if (window) FRead(window, Name, false);
           },
           Depth + 1);
  }

  // A step inside a window (the next page) that may open one.
  void Step(const QString& Road, const std::function<void()>& Do, int Depth) { Follow(Road, Do, Depth + 1); }

  // Each page by Next while it goes on (a page that waits for a text to go
  // on gets one), then back by Back to the first, pressing on the way the
  // buttons of each page that may lead further: what they change on a page
  // (a check box list cleared) then no longer stops the walk. Every wizard
  // is walked; a page of a kind read before (the same wizard's page, or the
  // same page of another start of it) is only passed.
  void WalkWizard(TWizardForm* Found, const QString& Name, const QString& Road, int Depth) {
    QPointer<TWizardForm> wizard(Found);
    QList<TWizBaseFrame*> walked;
    QList<bool> fresh;
    for (int page = 1; wizard && wizard->CurrentPage && !walked.contains(wizard->CurrentPage); ++page) {
      TWizBaseFrame* shown = wizard->CurrentPage;
      walked.append(shown);
      const QString kind = KindOf(wizard) + QLatin1Char('|') + QLatin1String(shown->metaObject()->className()) +
                           QLatin1Char('|') + shown->objectName();
      fresh.append(!FKinds.contains(kind));
      if (fresh.last()) {
        FKinds.insert(kind);
        Read(wizard, Name + QStringLiteral(", page %1 (%2)").arg(page).arg(shown->objectName()),
             Road + QStringLiteral(", page %1").arg(page), Depth);
      }
      if (!wizard || wizard->CurrentPage != shown || !wizard->btnNext->isVisible()) break;
      if (!wizard->btnNext->isEnabled()) FillEmptyTexts(shown);
      if (!wizard->btnNext->isEnabled()) break;
      Step(Road + QStringLiteral(", page %1 > Next").arg(page),
           [wizard] {
             if (wizard) wizard->Next();
           },
           Depth);
    }
    for (qsizetype page = walked.size() - 1; page >= 0 && wizard; --page) {
      if (wizard->CurrentPage != walked[page]) break;
      const QString pageRoad = Road + QStringLiteral(", page %1").arg(page + 1);
      if (fresh[page]) PressLeads(walked[page], wizard, pageRoad, Depth);
      if (page == 0 || !wizard || wizard->CurrentPage != walked[page] || !wizard->btnBack->isVisible() ||
          !wizard->btnBack->isEnabled())
        break;
      Step(pageRoad + QStringLiteral(" > Back"),
           [wizard] {
             if (wizard) wizard->Previous();
           },
           Depth);
    }
  }

  static void FillEmptyTexts(QWidget* Page) {
    for (QLineEdit* edit : Page->findChildren<QLineEdit*>())
      if (edit->isVisible() && edit->isEnabled() && !edit->isReadOnly() && edit->text().isEmpty())
        edit->setText(QStringLiteral("Night"));
    for (QPlainTextEdit* edit : Page->findChildren<QPlainTextEdit*>())
      if (edit->isVisible() && edit->isEnabled() && !edit->isReadOnly() && edit->toPlainText().isEmpty())
        edit->setPlainText(QStringLiteral("Please save your work."));
  }

  // Each page, chosen in the page list while it has the focus.
  void WalkPreferences(TPreferencesForm* Found, const QString& Name, const QString& Road, int Depth) {
    QPointer<TPreferencesForm> form(Found);
    QPointer<QTreeWidget> bar = form->findChild<QTreeWidget*>(QStringLiteral("NavBar"));
    if (!bar) {
      Problems.append(Road + QStringLiteral(": no page list"));
      return;
    }
    for (int i = 0; form && bar && i < bar->topLevelItemCount(); ++i)
      for (int j = 0; form && bar && j < bar->topLevelItem(i)->childCount(); ++j) {
        QTreeWidgetItem* item = bar->topLevelItem(i)->child(j);
        const QString page = item->text(0);
        Step(Road + QStringLiteral(", ") + page,
             [bar, item] {
               if (!bar) return;
               bar->setFocus(Qt::TabFocusReason);
               bar->setCurrentItem(item);
             },
             Depth);
        if (!form) return;
        Read(form, Name + QStringLiteral(", ") + page, Road + QStringLiteral(", ") + page, Depth);
        if (form) PressLeads(form, form, Road + QStringLiteral(", ") + page, Depth);
      }
  }

  // The window as it opens, then each further tab of its tab widgets.
  void WalkTabs(QWidget* Found, const QString& Name, const QString& Road, int Depth) {
    QPointer<QWidget> window(Found);
    Read(window, Name, Road, Depth);
    if (window) PressLeads(window, window, Road, Depth);
    if (!window) return;
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
      QPointer<QTabWidget> shown(tabs);
      for (int i = 0; window && shown && i < shown->count(); ++i) {
        if (i == shown->currentIndex() || !shown->isTabEnabled(i) || !shown->isVisible()) continue;
        const QString tab = Label(shown->tabText(i), QString::number(i));
        Step(Road + QStringLiteral(", ") + tab,
             [shown, i] {
               if (shown) shown->setCurrentIndex(i);
             },
             Depth);
        if (!window || !shown) return;
        Read(window, Name + QStringLiteral(", ") + tab, Road + QStringLiteral(", ") + tab, Depth);
        if (window && shown) PressLeads(shown->currentWidget(), window, Road + QStringLiteral(", ") + tab, Depth);
      }
    }
  }

  // What a button answers rather than leads to.
  static bool IsAnswer(const QAbstractButton* Button) {
    static const QStringList answers{
        QStringLiteral("ok"),     QStringLiteral("finish"),    QStringLiteral("yes"),    QStringLiteral("yes to all"),
        QStringLiteral("no"),     QStringLiteral("no to all"), QStringLiteral("cancel"), QStringLiteral("close"),
        QStringLiteral("help"),   QStringLiteral("apply"),     QStringLiteral("print"),  QStringLiteral("< back"),
        QStringLiteral("next >"), QStringLiteral("restore defaults")};
    if (auto* push = qobject_cast<const QPushButton*>(Button); push && push->isDefault()) return true;
    return answers.contains(Label(Button->text(), QString()).toLower());
  }

  // Whether Button belongs to Window: a top-level window's own, or inside
  // a floating drop-down.
  static bool ButtonOf(QAbstractButton* Button, QWidget* Window) {
    if (Window->isWindow()) return Button->window() == Window;
    return Window->isAncestorOf(Button);
  }

  // The buttons of Scope in Window that may lead further, pressed in turn:
  // push, tool and link buttons (and the entries of a tool button's menu),
  // not a choice (check box, radio button, toggle) and not an answer.
  void PressLeads(QWidget* Scope, QWidget* Window, const QString& Road, int Depth) {
    if (Depth >= kMaxDepth || !Scope) return;
    QPointer<QWidget> window(Window);
    QList<QPointer<QAbstractButton>> buttons;
    for (QAbstractButton* button : Scope->findChildren<QAbstractButton*>()) {
      if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button) || button->isCheckable()) continue;
      if (!ButtonOf(button, Window) || IsAnswer(button)) continue;
      buttons.append(button);
    }
    for (const QPointer<QAbstractButton>& button : buttons) {
      if (!window || !window->isVisible()) return;
      if (!button || !button->isVisible() || !button->isEnabled()) continue;
      const QString label = Label(button->text(), Label(button->toolTip(), button->objectName()));
      auto* tool = qobject_cast<QToolButton*>(button.data());
      if (tool && (tool->menu() || tool->popupMode() == QToolButton::InstantPopup)) {
        // Its drop-down, explored as the main window's are.
        QSet<QString> explored;
        if (tool->menu())
          ExploreMenu({tool, QPoint(), true, Road + QStringLiteral(" > drop-down of ") + label, {}}, [] {}, explored,
                      Depth + 1);
        continue;
      }
      Follow(Road + QStringLiteral(" > ") + label,
             [button] {
               if (button) button->click();
             },
             Depth + 1);
    }
  }

  // Escape where the window's focus is, else its close box; what that asks
  // is visited (and answered by Escape too). True once it is gone.
  bool Close(const QPointer<QWidget>& Window, const QString& Road, int Depth) {
    for (int attempt = 0; attempt < 2 && Window && Window->isVisible(); ++attempt)
      Follow(Road + (attempt == 0 ? QStringLiteral(" > Escape") : QStringLiteral(" > close")),
             [Window, attempt] {
               if (!Window) return;
               if (attempt == 0) {
                 QWidget* focus = Window->window()->focusWidget();
                 QWidget* target = focus && (focus == Window || Window->isAncestorOf(focus)) ? focus : Window.data();
                 QTest::keyClick(target, Qt::Key_Escape);
               } else if (Window->isWindow()) {
                 Window->close();
               } else {
                 Window->hide();
               }
             },
             Depth + 1);
    return !Window || !Window->isVisible();
  }

  TRead FRead;
  TShows FShows;
  QStringList FSkipped;
  TMenuMode FMenuMode = TMenuMode::None;
  QList<QStringList> FCollected;
  QPointer<QMenu> FCollectedMenu;
  QStringList FChoice;
  QSet<QWidget*> FRoots;
  QSet<QString> FKinds;
};

}  // namespace test
