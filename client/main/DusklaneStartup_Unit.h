// What the client does between its start and its message loop: COM
// security, the single-instance rule, the splash screen, the server's type
// library, the application object, the main window and its position.
#pragma once

#include <QString>

#include <functional>

class TShutdownMainForm5;

// The name of the single-instance semaphore for a key: "RUNONCE_" and the
// key's first 268 characters with every '\' turned into '.'.
QString InstanceSemaphoreName(const QString& Key);
// Whether another process holds the key's semaphore; the handle of a new
// one stays open for the life of the process. CloseWhenRunning closes the
// handle of one that already existed.
bool IsInstanceRunning(const QString& Key, bool CloseWhenRunning);
// Lets go of this process's single-instance name (before a restart).
void ReleaseInstance();

// A step of the start-up that may fail without ending it: an exception it
// raises is logged as an error under Operation with Message, whose %1 is
// the exception's message.
void RunTolerantStartupStep(const QString& Operation, const QString& Message, const std::function<void()>& Step);

// The console's windows as the start-up makes them once the application
// object and its system database are there (the screen tips, the main
// window, the preferences and About boxes, the pictures, the stored layouts
// and the notification-area icon); Status is told what each step loads.
// The main window is not shown yet.
TShutdownMainForm5* CreateConsoleForms(const std::function<void(const QString&)>& Status);
// Frees them again, after the main window's loop.
void FreeConsoleForms(TShutdownMainForm5* MainForm);

// Runs the client from its COM security to the end of its message loop;
// the exit code (0, or 1 when the start-up ended on a failure). The
// QApplication must exist.
int RunDusklane();
