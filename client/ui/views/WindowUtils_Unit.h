// Window and tree-list helpers the client's forms share: placing a form over
// the main window, bringing a window (also another process's) to the front,
// closing every modal form before a global change, and the network trees'
// expansion and sort order.
#pragma once

#include <QModelIndex>
#include <QString>

#include "widgets/WindowClass.h"

class QTreeView;
class QWidget;

// The program's main form (none until set); the screen is the primary one.
void SetMainForm(QWidget* Form);
QWidget* GetMainForm();

// Centres Form over the main form (over the screen while the main form is
// minimized), keeping its left and top at 0 or more and its right and
// bottom on the screen; false without a main form.
bool CenterOnMainForm(QWidget* Form);

// Gives Form nine tenths of the width and height of its screen's available
// area, centred there: a window's size when nothing is stored for it.
void FitToScreen(QWidget* Form);

// Restores, raises and activates the window and asks for attention once;
// true when it is then the active window.
bool ForceForegroundWindow(QWidget* Wnd);

// RegisterWindowClass (widgets/WindowClass.h) makes a window findable by
// class from other processes.
// Brings the window registered under the class to the front; false when no
// running program has one or its owner does not answer.
bool ActivateWindowByClass(const QString& ClassName);

// Closes the shown modal forms, newest first, as their close boxes would.
// Main thread only: raises "CloseModalForms cannot be called from threads."
// elsewhere.
void CloseModalForms();

// Expands every top-level node with children, not deeper, in one update.
void ExpandRootNodes(QTreeView* TreeList);

// The order of two rows of the tree list: SortColumn's values first (a
// null value before an empty one, an empty one before any other), whatever
// its direction; then the other columns in order, texts without regard to
// case, each result reversed when that column is sorted descending.
// Negative, 0 or positive.
int CompareTreeListNodes(QTreeView* TreeList, int SortColumn, const QModelIndex& Node1, const QModelIndex& Node2);
