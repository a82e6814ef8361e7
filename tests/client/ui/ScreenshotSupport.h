// What the screenshot programs of the client share: saving what a window
// draws as a PNG file, named on standard output once it is written, and
// beside it the window's automation state (NAME.state.json), from which
// tests/client/screenshots.sh checks that every text has its room.
#pragma once

#include <QFile>
#include <QImageWriter>
#include <QScreen>
#include <QString>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <functional>

#include "DialogTestSupport.h"
#include "widgets/UiAutomation.h"

namespace shots {

// Writes the image as a PNG file; says why on standard error when it could
// not.
inline bool Write(const QImage& Image, const QString& File) {
  QImageWriter writer(File, "png");
  const bool saved = !Image.isNull() && writer.write(Image);
  if (saved)
    std::printf("%s\n", qPrintable(File));
  else
    std::fprintf(stderr, "%s: not saved: %s\n", qPrintable(File), qPrintable(writer.errorString()));
  return saved;
}

// The window's automation state beside the picture File.
inline bool WriteState(QWidget* Window, const QString& File) {
  QFile state(File.endsWith(QLatin1String(".png")) ? File.chopped(4) + QStringLiteral(".state.json")
                                                  : File + QStringLiteral(".state.json"));
  const bool written = state.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                       state.write(SerializeUiAutomationWindowState(Window)) >= 0;
  if (!written) std::fprintf(stderr, "%s: not saved\n", qPrintable(state.fileName()));
  return written;
}

// Saves what the window draws now, and its state.
inline bool Save(QWidget* Window, const QString& File) {
  return Write(Window->grab().toImage(), File) && WriteState(Window, File);
}

// Saves a shown window after its pending paints.
inline bool Shoot(QWidget* Window, const QString& File) {
  QTest::qWait(200);
  return Save(Window, File);
}

// Once the window is up and painted, saves what it draws.
inline bool ShootExposed(QWidget* Window, const QString& File) {
  if (!QTest::qWaitForWindowExposed(Window)) return false;
  QTest::qWait(300);
  return Save(Window, File);
}

// Once the window is up and painted, saves what the screen shows of it,
// including the windows that float over it.
inline bool ShootScreen(QWidget* Window, const QString& File) {
  if (!QTest::qWaitForWindowExposed(Window)) return false;
  QTest::qWait(300);
  return Write(Window->screen()->grabWindow(Window->winId()).toImage(), File) && WriteState(Window, File);
}

// A modal window, shot from inside its own event loop and closed.
inline bool ShootModal(const std::function<void()>& Run, const QString& File) {
  bool saved = false;
  test::OnModal watch([&](QWidget* Window) {
    saved = ShootExposed(Window, File);
    Window->close();
  });
  Run();
  return saved;
}

}  // namespace shots
