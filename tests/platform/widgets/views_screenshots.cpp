// Screenshots of the views, for tests/client/screenshots.sh (under Xvfb):
// the grid grouped by two columns with a header menu open, a tree list,
// the occurrence-or-series question in its delete mode, and the calendar
// with its date navigator in the Month and the Time Line view.
//   views_screenshots <folder>
#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <deque>

#include "MacGridRows.h"
#include "widgets/Grid.h"
#include "widgets/GridPopupMenu.h"
#include "widgets/SchedulerControl.h"
#include "widgets/SchedulerDateNavigator.h"
#include "widgets/SchedulerRecurrenceSelection.h"
#include "widgets/VirtualTreeList.h"

namespace {

using gridtest::Row;
using gridtest::Rows;

// One tree row. Parent 0 makes it top-level; otherwise Parent is the Id of its parent entry.
struct Entry {
  int Id;
  int Parent;
  QString Title;
  QString Text;
  QDateTime Time;
  int Progress;
};

class Entries : public TcxTreeListCustomDataSource {
 public:
  // A deque keeps the addresses of existing elements valid across push_back, so handles taken
  // earlier stay valid while entries are added.
  std::deque<Entry> Items;
  int GetRecordCount() override { return static_cast<int>(Items.size()); }
  TcxDataRecordHandle GetRecordHandleByIndex(int Index) override { return &Items[static_cast<size_t>(Index)]; }
  QVariant GetKeyValue(TcxDataRecordHandle Record) override { return static_cast<Entry*>(Record)->Id; }
  QVariant GetParentKeyValue(TcxDataRecordHandle Record) override { return static_cast<Entry*>(Record)->Parent; }
  // Items 0 to 2 give the title, text and time. Any other item gives Progress.
  QVariant GetValue(TcxDataRecordHandle Record, int Item) override {
    const auto* e = static_cast<Entry*>(Record);
    switch (Item) {
      case 0: return e->Title;
      case 1: return e->Text;
      case 2: return e->Time;
      default: return e->Progress;
    }
  }
};

// A null pixmap or a failed write prints the file name and returns false. main folds each result
// into ok, so any failed shot makes the exit code 1.
bool Save(const QPixmap& Shot, const QString& File) {
  if (Shot.isNull() || !Shot.save(File)) {
    std::fprintf(stderr, "cannot save %s\n", qPrintable(File));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: views_screenshots <folder>\n");
    return 2;
  }
  // The folder is joined with "/" and a file name. It is not created here.
  const QString folder = QString::fromLocal8Bit(argv[1]);
  bool ok = true;

  Rows rows;
  const char* groups[] = {"ACCOUNTING", "R&D", "WAREHOUSE"};
  // 14 machines cycle through the three groups. Rows 0, 4, 8 and 12 have MAC Retrieved false, so
  // both Yes and No groups appear.
  for (int i = 0; i < 14; ++i)
    rows.Items.push_back(Row{QStringLiteral("PC-%1").arg(100 + i), QString::fromLatin1(groups[i % 3]),
                             QStringLiteral("127.0.0.%1").arg(10 + i), i % 4 != 0});
  TcxGrid grid;
  grid.setWindowTitle(QStringLiteral("Grid"));
  grid.resize(640, 420);
  TcxGridTableView* view = grid.CreateView(QStringLiteral("grMachinesView"));
  TcxGridColumn* machine = view->CreateColumn(QStringLiteral("colMachine"), QStringLiteral("Machine"));
  machine->SetSortOrder(TcxSortOrder::Ascending);
  machine->SetWidth(170);
  view->CreateColumn(QStringLiteral("colGroup"), QStringLiteral("Group"))->SetGroupIndex(1);
  view->CreateColumn(QStringLiteral("colAddress"), QStringLiteral("IP Address"))->SetWidth(140);
  TcxGridColumn* retrieved = view->CreateColumn(QStringLiteral("colRetrieved"), QStringLiteral("MAC Retrieved"), TcxValueKind::Boolean);
  // Retrieved gets group index 0 and Group gets 1, so Retrieved is the outer level.
  retrieved->SetGroupIndex(0);
  retrieved->OnGetGroupText = [](const QVariant& Value, const QList<int>&) {
    return QStringLiteral("MAC Retrieved: %1").arg(Value.toBool() ? "Yes" : "No");
  };
  view->SetGroupRowsBold(true);
  view->SetMultiSelect(true);
  view->SetDataSource(&rows);
  view->FullExpand();
  auto* popup = new TcxGridPopupMenu(&grid);
  QMenu header;
  for (const char* text : {"Sort Ascending", "Sort Descending", "Group By This Column", "Column Chooser", "Best Fit"})
    header.addAction(QString::fromLatin1(text));
  popup->AddPopupMenu(&header, view, ghtHeader);
  grid.move(20, 20);
  grid.show();
  if (!QTest::qWaitForWindowExposed(&grid)) std::fprintf(stderr, "window not shown\n");
  // Three nested index(0, 0) calls reach the first data row: Retrieved group, then Group group,
  // then the first machine.
  view->SetFocusedRow(view->Model()->index(0, 0, view->Model()->index(0, 0, view->Model()->index(0, 0))));
  QHeaderView* headerView = view->TreeView()->header();
  // The menu opens at a point 20 px into the third header section and 8 px down, mapped into view
  // coordinates.
  view->ShowContextMenu(headerView->mapTo(view, QPoint(headerView->sectionViewportPosition(2) + 20, 8)));
  if (!QTest::qWaitForWindowExposed(&header)) std::fprintf(stderr, "window not shown\n");
  QTest::qWait(200);
  // The header menu is its own window, so the screen area is the grid frame united with the menu's
  // geometry.
  const QRect area = grid.frameGeometry().united(header.geometry());
  ok &= Save(QApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()),
             folder + QStringLiteral("/client-views-grid.png"));
  // Each view is moved to (20, 20), so the grid and menu are hidden before the next window takes
  // that spot.
  header.hide();
  grid.hide();

  Entries entries;
  const QDateTime start(QDate(2026, 12, 13), QTime(22, 15, 0));
  entries.Items.push_back(Entry{1, 0, QStringLiteral("Shut down"), QStringLiteral("3 machines"), start, 100});
  entries.Items.push_back(Entry{2, 1, QStringLiteral("PC-101"), QStringLiteral("Shut down & powered off"), start.addSecs(4), 100});
  entries.Items.push_back(Entry{3, 1, QStringLiteral("PC-102"), QStringLiteral("<b>not</b> rich text"), start.addSecs(5), 60});
  entries.Items.push_back(Entry{4, 1, QStringLiteral("PC-103"), QStringLiteral("Waiting"), start.addSecs(6), 0});
  entries.Items.push_back(Entry{5, 0, QStringLiteral("Wake up"), QStringLiteral("2 machines"), start.addSecs(60), 35});
  entries.Items.push_back(Entry{6, 5, QStringLiteral("PC-104"), QStringLiteral("Magic packet sent"), start.addSecs(61), 70});
  TcxVirtualTreeList tree;
  tree.setWindowTitle(QStringLiteral("Tree list"));
  tree.resize(640, 260);
  tree.CreateColumn(QStringLiteral("colTitle"), QStringLiteral("Title"))->SetWidth(160);
  tree.CreateColumn(QStringLiteral("colText"), QStringLiteral("Description"))->SetWidth(200);
  tree.CreateColumn(QStringLiteral("colTime"), QStringLiteral("Time"), TcxValueKind::DateTime)->SetWidth(140);
  tree.CreateColumn(QStringLiteral("colProgress"), QStringLiteral("Progress"), TcxValueKind::ProgressBar);
  // Time sorts descending, and the times run from start forward, so later entries come first
  // within each level.
  tree.Column(2)->SetSortOrder(TcxSortOrder::Descending);
  tree.SetMultiSelect(true);
  tree.SetDataSource(&entries);
  tree.FullExpand();
  tree.move(20, 20);
  tree.show();
  if (!QTest::qWaitForWindowExposed(&tree)) std::fprintf(stderr, "window not shown\n");
  tree.SetFocusedNode(tree.model()->index(0, 0));
  QTest::qWait(100);
  ok &= Save(tree.grab(), folder + QStringLiteral("/client-views-tree.png"));

  TSchedulerRecurrenceSelectionDialog recurrence(TRecurrenceSelectionMode::Delete, QStringLiteral("Nightly reboot"));
  recurrence.move(20, 20);
  recurrence.show();
  if (!QTest::qWaitForWindowExposed(&recurrence)) std::fprintf(stderr, "window not shown\n");
  QTest::qWait(100);
  ok &= Save(recurrence.grab(), folder + QStringLiteral("/recurrence-selection-delete.png"));

  // A month of tasks in six label colours: a daily series, weekly tasks and
  // a crowded day that shows its "+N" mark.
  TcxSchedulerStorage storage;
  const int first = DateToDay(QDate(2025, 3, 1));
  // Creates and posts one task starting at Hour on Day. Minutes/1440 turns minutes into a fraction
  // of a day, for example 30 minutes is about 0.0208.
  auto task = [&](const QString& Caption, int Day, int Hour, int Minutes) {
    TcxSchedulerEvent* event = storage.CreateEvent();
    const double start = SchedulerTimeToOle(MakeSchedulerTime(Day, Hour * 3600000));
    event->SetCaption(Caption);
    event->SetStart(start);
    event->SetFinish(start + Minutes / 1440.0);
    event->Post();
    return event;
  };
  // The 22:00 reboot becomes a pattern with default recurrence info, which gives the daily series.
  TcxSchedulerEvent* daily = task(QStringLiteral("Nightly reboot"), first, 22, 30);
  daily->SetEventType(EventTypePattern);
  TSchedulerRecurrenceInfo info;
  daily->SetRecurrenceInfo(info);
  const char* captions[] = {"Shut down lab", "Wake up office", "Log off kiosks", "Send notice", "Lock stations"};
  // Even days 0..30 give 16 tasks. Day 10, for example, gets captions[0] at 9:00.
  for (int day = 0; day < 31; day += 2) task(QString::fromLatin1(captions[day % 5]), first + day, 8 + day % 9, 60);
  // Day 11 (12 March) is odd, so it has none of the tasks above. Nine Updates from 9:00 to 17:00
  // crowd it to show the "+N" mark.
  for (int i = 0; i < 9; ++i) task(QStringLiteral("Update %1").arg(i + 1), first + 11, 9 + i, 45);
  const QColor colours[] = {QColor(0xFF, 0xD3, 0xA7), QColor(0xD8, 0xFE, 0xA1), QColor(0xCE, 0xFF, 0xFF),
                            QColor(0xE3, 0xE0, 0xFF), QColor(0xFF, 0xC8, 0xE6), QColor(0xC8, 0xE6, 0xFF)};

  QWidget calendar;
  calendar.resize(1100, 640);
  auto* layout = new QHBoxLayout(&calendar);
  auto* control = new TSchedulerControl;
  control->SetFirstDayOfWeek(1);
  control->SetStorage(&storage);
  control->OnCustomDrawEvent = [&](TcxSchedulerEvent* Event, TSchedulerEventDrawInfo& Draw) {
    // The colour comes from the caption's hash mod 6, so tasks with the same caption always share
    // a colour.
    Draw.LabelColor = colours[qHash(Event->GetCaption()) % 6];
  };
  auto* navigator = new TSchedulerDateNavigator;
  navigator->SetFirstDayOfWeek(1);
  // The navigator shows weeks numbered with the four-day rule and Monday first, like the control.
  navigator->SetFirstWeekOfYear(TFirstWeekOfYear::FirstFourDays);
  navigator->SetStorage(&storage);
  navigator->SetFirstDate(first);
  layout->addWidget(control, 1);
  auto* side = new QVBoxLayout;
  side->addWidget(navigator);
  side->addStretch(1);
  layout->addLayout(side);
  calendar.move(20, 20);
  calendar.show();
  if (!QTest::qWaitForWindowExposed(&calendar)) std::fprintf(stderr, "window not shown\n");
  // The Month page is shown around 15 March. The navigator's selection then mirrors the days the
  // control shows.
  control->ShowMonth(first + 14);
  control->SelectEvent(control->GetEvent(3));
  navigator->SetSelection(control->FirstShownDay(), control->LastShownDay());
  QTest::qWait(100);
  ok &= Save(calendar.grab(), folder + QStringLiteral("/client-views-calendar-month.png"));
  control->SetTimeGridUnitWidth(50);
  // The Time Line at 50-pixel hours opens on the crowded day 11 and is scrolled to the top before
  // the shot.
  control->ShowTimeGrid(first + 11);
  control->verticalScrollBar()->setValue(0);
  navigator->SetSelection(control->FirstShownDay(), control->LastShownDay());
  QTest::qWait(100);
  ok &= Save(calendar.grab(), folder + QStringLiteral("/client-views-calendar-timeline.png"));
  return ok ? 0 : 1;
}
