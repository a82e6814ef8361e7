// What the automation channel's state and its commands share: the windows it
// sees, the names and paths of widgets, message boxes and item lookups.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QModelIndex>
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QAbstractItemView;
class QAction;
class QWidget;
class IUiAutomationItems;

namespace uiautomation {

// The visible top-level windows (tool tips left out), oldest first.
QList<QWidget*> VisibleWindows();
// The open popup menu, else the active modal window, else the active
// window, else the only visible one; null when none of these.
QWidget* DefaultWindow();
// A visible window by object name, class or exact title.
QWidget* FindWindow(const QString& Name);
// Splits "[WINDOW:]PATH" and finds both; false with the answer to give.
bool FindControl(const QString& Selector, QWidget*& Window, QWidget*& Control, QString& Error);

// A widget's own name: its object name unless Qt made it ("qt_...").
QString OwnName(const QObject* Object);
QString StripMnemonic(const QString& Caption);

bool IsMessageBox(const QWidget* Window);
QWidget* NewestMessageBox();
// The visible buttons of a message box, left to right.
QList<QAbstractButton*> MessageBoxButtons(QWidget* Box);

// The actions of a window: named ones, and in a menu every one with text.
QList<QAction*> WindowActions(QWidget* Window);

// The custom-drawn widget interface of a widget, if it has one.
IUiAutomationItems* ItemsOf(QWidget* Widget);
// An item of a view by text, "#n" (depth first from 0) or "A>B>C".
QModelIndex FindItem(QAbstractItemView* View, const QString& Item);
int FindCustomRow(IUiAutomationItems* Items, const QString& Item);

// The state without its header lines (program, pid, serial).
// Only: that window alone, not every visible one.
QByteArray SerializeBody(const std::function<void(QJsonObject&)>& Extras, const QStringList& OpenedAddresses,
                         QWidget* Only = nullptr);
QByteArray SerializeHeader(qint64 Serial);

}  // namespace uiautomation
