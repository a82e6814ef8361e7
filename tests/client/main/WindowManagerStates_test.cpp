// Telling the window manager's state changes of a window from the program's
// own, in this process, offscreen: the system reports every request of the
// program later, in order, and a report may show a state the program has
// already left; only the window manager's minimize of a window that was not
// minimized counts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QWidget>
#include <QWindow>

#include "DialogTestSupport.h"
#include "WindowManagerStates_Unit.h"

namespace {

struct TCase {
  const char* Name;
  // "ask N": the program sets the state N (1 minimized, 2 maximized, 3 both);
  // "wm N": the window manager does; "show"; "deliver": the system's reports
  // reach the window.
  QStringList Steps;
  int WindowManagerMinimizes;
  Qt::WindowStates Final;
};

TEST(WindowManagerStates, OnlyTheWindowManagersMinimizeCountsHoweverLateTheReportsOfTheProgramsOwnArrive) {
  test::App();
  const TCase cases[] = {
      {"the window manager minimizes a shown window", {"show", "deliver", "wm 1", "deliver"}, 1, Qt::WindowMinimized},
      {"the program minimizes", {"show", "deliver", "ask 1", "deliver"}, 0, Qt::WindowMinimized},
      {"the program minimizes, the window manager restores and minimizes",
       {"show", "deliver", "ask 1", "deliver", "wm 0", "deliver", "wm 1", "deliver"},
       1,
       Qt::WindowMinimized},
      {"a minimized start, the window manager restores and minimizes",
       {"ask 1", "show", "deliver", "wm 0", "deliver", "wm 1", "deliver"},
       1,
       Qt::WindowMinimized},
      // The reports of the start show the window maximized for a moment,
      // then minimized again.
      {"a minimized start of a maximized window, the window manager restores and minimizes",
       {"ask 2", "ask 3", "show", "deliver", "wm 2", "deliver", "wm 1", "deliver"},
       1,
       Qt::WindowMinimized | Qt::WindowMaximized},
      {"a minimized start of a maximized window alone", {"ask 2", "ask 3", "show", "deliver"}, 0,
       Qt::WindowMinimized | Qt::WindowMaximized},
      // The late report of the minimize takes the restored window down for a
      // moment.
      {"the program minimizes and restores before the reports", {"show", "deliver", "ask 1", "ask 0", "deliver"}, 0,
       Qt::WindowNoState},
      {"the window manager minimizes before the program's maximize is reported",
       {"show", "deliver", "ask 2", "wm 1", "deliver"},
       1,
       Qt::WindowMinimized | Qt::WindowMaximized},
      {"the window manager minimizes twice, restoring between",
       {"show", "deliver", "wm 1", "deliver", "wm 0", "deliver", "wm 1", "deliver"},
       2,
       Qt::WindowMinimized},
      {"the window manager maximizes", {"show", "deliver", "wm 2", "deliver"}, 0, Qt::WindowMaximized},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QWidget window;
    window.resize(300, 200);
    int minimizes = 0;
    new TWindowManagerStates(&window, [&] {
      EXPECT_TRUE(window.isMinimized());
      ++minimizes;
    });
    for (const QString& step : c.Steps) {
      const QStringList words = step.split(QLatin1Char(' '));
      if (words[0] == QLatin1String("show")) {
        window.show();
      } else if (words[0] == QLatin1String("deliver")) {
        QCoreApplication::processEvents();
      } else if (words[0] == QLatin1String("ask")) {
        window.setWindowState(Qt::WindowStates(words[1].toInt()));
      } else {
        ASSERT_EQ(words[0], QLatin1String("wm"));
        ASSERT_NE(window.windowHandle(), nullptr);
        window.windowHandle()->setWindowStates(Qt::WindowStates(words[1].toInt()));
      }
    }
    EXPECT_EQ(minimizes, c.WindowManagerMinimizes);
    EXPECT_EQ((window.windowState() & ~Qt::WindowActive).toInt(), c.Final.toInt());
  }
}

}  // namespace
