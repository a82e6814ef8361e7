// Finding and activating a program's main window from another process.
//
// RegisterWindowClass leaves the window marker run/windows/<class>.<pid> in
// the machine root (see win/Messages.h, FindWindowW) and serves the socket
// run/windows/<class>.<pid>.sock beside it, which only the same user may
// use. A line "activate" brings the window to the front (ActivateWindow)
// and is answered "ok"; anything else is answered "error". The marker and
// socket go with the window.
#pragma once

#include <QString>

class QWidget;

// False when the class name cannot name a file or the marker or socket
// cannot be made.
bool RegisterWindowClass(QWidget* Window, const QString& ClassName);
// Asks the process that registered the class to activate its window; true
// when it answered "ok" within the time. A window of this process is
// activated directly.
bool SendActivateToWindowClass(const QString& ClassName, int TimeoutMs = 5000);
// Restores a minimized window, raises and activates it and asks for the
// user's attention once; true when the window is then active.
bool ActivateWindow(QWidget* Window);
